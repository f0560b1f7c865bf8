/*
 * Builds valid minisign key and signature settings in memory and offers the means to bend them
 * into forgeries. TestSigningKey writes binary records, wraps them in the minisign text layout and
 * encodes the whole text again with to_base64. edit_signature_line undoes the outer layer, changes
 * one line and restores it, leaving the signatures as they were. OpenSSL failures in key
 * generation and signing throw.
 */
#pragma once
// Test-time minisign keys and signatures, made with OpenSSL so the tests depend on no fixed key.

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace framework::updater::testing {

inline std::string to_base64(std::span<const std::uint8_t> bytes) {
  // Every started group of 3 bytes takes 4 characters, so 10 bytes give 16. EVP_EncodeBlock also
  // writes a closing NUL, which lands on the string's own terminator.
  std::string text(4 * ((bytes.size() + 2) / 3), '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(length));
  return text;
}

inline std::string to_base64(std::string_view text) {
  return to_base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::string from_base64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     static_cast<int>(text.size()));
  if (length < 0) throw std::runtime_error("bad Base64 in a test");
  // EVP_DecodeBlock counts padding as zero bytes: "TQ==" reports 3, and subtracting the two '='
  // leaves the single byte "M".
  std::size_t padding = 0;
  while (padding < 2 && text.size() > padding && text[text.size() - 1 - padding] == '=') ++padding;
  bytes.resize(static_cast<std::size_t>(length) - padding);
  return bytes;
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline std::vector<std::uint8_t> blake2b_512(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> digest(64);
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr);
  return digest;
}

struct SignatureOptions {
  bool legacy = false;  // "Ed": the signature covers the file itself
  // Becomes one line of the signature file, so it must not contain a newline.
  std::string trusted_comment = "timestamp:1766000000\tfile:tallgrove-launcher";
};

// Pairs a fresh Ed25519 key with a random key id. The two are independent, so a test can give
// different keys the same id.
class TestSigningKey {
 public:
  TestSigningKey() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {
    if (!key_) throw std::runtime_error("Ed25519 key generation failed");
    RAND_bytes(key_id_.data(), static_cast<int>(key_id_.size()));
  }

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  // Affects later calls of public_key_setting() and sign(), which both write the current id into
  // their records.
  void set_key_id(const std::array<std::uint8_t, 8>& key_id) { key_id_ = key_id; }

  // Base64 of the public-key file, the form of the build's key setting.
  std::string public_key_setting() const {
    std::array<std::uint8_t, 32> raw{};
    std::size_t length = raw.size();
    EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &length);
    std::string record = "Ed";
    record.append(key_id_.begin(), key_id_.end());
    record.append(raw.begin(), raw.end());
    return to_base64("untrusted comment: minisign public key for a test\n" + to_base64(record) +
                     "\n");
  }

  // Base64 of a minisign signature file for `file`, the form of the feed's "signature".
  std::string sign(std::span<const std::uint8_t> file, const SignatureOptions& options = {}) const {
    // Legacy signatures cover the file's bytes, the others its 64-byte BLAKE2b-512 digest. The tag
    // below must follow the same choice, as it tells the verifier which message to rebuild.
    const std::vector<std::uint8_t> message =
        options.legacy ? std::vector<std::uint8_t>(file.begin(), file.end()) : blake2b_512(file);
    const std::string file_signature = raw_sign(message);
    std::string record = options.legacy ? "Ed" : "ED";
    record.append(key_id_.begin(), key_id_.end());
    record += file_signature;
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // prefix, which ties the comment to this file signature. The joined string is a temporary that
    // lives until raw_sign returns, so the span stays valid.
    const std::string global = raw_sign(as_bytes(file_signature + options.trusted_comment));
    return to_base64("untrusted comment: signature from a test key\n" + to_base64(record) +
                     "\ntrusted comment: " + options.trusted_comment + "\n" + to_base64(global) +
                     "\n");
  }

 private:
  std::string raw_sign(std::span<const std::uint8_t> message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    // The digest argument is null because Ed25519 does its own hashing. It also needs the whole
    // message in one call, hence EVP_DigestSign without update steps.
    if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       message.data(), message.size()) != 1) {
      throw std::runtime_error("Ed25519 signing failed");
    }
    return signature;
  }

  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_;
  std::array<std::uint8_t, 8> key_id_{};
};

// Rewrites one line of a signature setting (0: untrusted comment, 1: signature line, 2: trusted
// comment, 3: global signature) to forge a variant of a valid signature.
template <class Edit>
std::string edit_signature_line(const std::string& signature_setting, std::size_t line, Edit edit) {
  std::string file = from_base64(signature_setting);
  std::vector<std::string> lines;
  // Relies on the newline that ends the file: each find then succeeds, and start finishes at
  // file.size().
  for (std::size_t start = 0; start < file.size();) {
    const std::size_t end = file.find('\n', start);
    lines.push_back(file.substr(start, end - start));
    start = end + 1;
  }
  // edit changes the line in place, without its newline. at() throws if the file has no such line.
  edit(lines.at(line));
  std::string rebuilt;
  for (const auto& text : lines) rebuilt += text + "\n";
  return to_base64(rebuilt);
}

}  // namespace framework::updater::testing
