#pragma once
// Reading minisign public keys and signatures from the texts the launcher gets: the build's key
// setting and the feed's "signature", each the Base64 of the file that minisign writes. Pure
// functions over bytes: no I/O and no cryptography happen here.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> ed25519{};
};

enum class SignedContent {
  kBlake2bDigest,  // "ED": the signature covers the BLAKE2b-512 digest of the file
  kWholeFile,      // "Ed": the older form, the signature covers the file itself
};

struct MinisignSignature {
  SignedContent content = SignedContent::kBlake2bDigest;
  KeyId key_id{};
  std::array<std::uint8_t, 64> file_signature{};
  std::string trusted_comment;                      // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};  // over file_signature ‖ trusted_comment
};

Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file);
Result<MinisignSignature> parse_signature(std::string_view base64_signature_file);

// The key id as minisign prints it (the little-endian number in upper-case hex).
std::string key_id_text(const KeyId& key_id);

}  // namespace framework::updater
