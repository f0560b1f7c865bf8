// The launcher update's signature as the feed delivers it (the Base64 of a minisign signature
// file), and the signature check after it. The input is the signature file itself, which the
// target encodes, so that mutations reach the file's lines and fields; an input starting with
// "B64:" is passed as it is, to reach the Base64 reader too.
// Properties: no crash or undefined behaviour; a signature verifies over the signed file only
// when it carries exactly a genuine signature's algorithm, key id, two signatures and trusted
// comment (nobody can forge them), and never over another file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "framework/updater/minisign_format.hpp"
#include "framework/updater/signature_check.hpp"
#include "support/base64.hpp"
#include "support/check.hpp"

namespace {

using namespace framework::updater;

// A key pair made for this target only; its secret half signed kFile twice, in the current
// (prehashed) and the legacy form, into the seed corpus.
constexpr std::string_view kPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzhCRDYwQUEyNzExM0M0OQpSV1JKUEJFbnFtQzlPRH"
    "dsZDNqOXNZK2Z1S3dmM0c4L1hwMWFyUE83czBqeTZLZVJFa2krUEVEZwo=";
constexpr std::string_view kGenuineSignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUlVSSlBCRW5xbUM5T09vU2"
    "9FVU55T1AwekpzTHpDN2RtR1pPZ0xKcGFCMlNkOGVTTHRXbFIxUGhETzNlcm1GU3N0RkpFVHRSRjV4Nk11Qkx5MklESlFY"
    "Rm9HN2FmTmZaSVFRPQp0cnVzdGVkIGNvbW1lbnQ6IHRpbWVzdGFtcDoxIGZpbGU6dXBkYXRlLmJpbgpmeGhaRGtyYnJQcD"
    "k1dlhiOUtwcWg1Y2NPc0x4SmpKWm1tOVVNSWlkVHpkejFQQ0U2LytiUVk5Z0wwbUwwVWlnMGMxeCt6WHNiSXlSdnNtUTE5"
    "Nm9Bdz09Cg==";
constexpr std::string_view kGenuineLegacySignature =
    "dW50cnVzdGVkIGNvbW1lbnQ6IHNpZ25hdHVyZSBmcm9tIG1pbmlzaWduIHNlY3JldCBrZXkKUldSSlBCRW5xbUM5T0t1c0"
    "Z0OFphNitzMmVmQkpranRabzlhbFJoWENJMDF3eUVoMk9KRW1PellQNXBPTFRaY09vUFU4RjB1QUNHR2doakJ0cXNzcW5E"
    "Ry9ISkZLTHpHL1FZPQp0cnVzdGVkIGNvbW1lbnQ6IGxlZ2FjeQpOT2ZNdU43SDI2ZzZCaGdPWnNyTWNoTi9aRktNOVdRY2"
    "RMRVcvMjlPV2k1cHZlSVRTdGUrcE5wakR5QmxXNmhKUThMUFNJR2ZtZkpIWG1vZU84aW9Ddz09Cg==";
constexpr std::string_view kFile = "launcher update 0.1.1\n";

std::span<const std::uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const MinisignPublicKey key = *parse_public_key(kPublicKey);
  static const MinisignSignature genuine[] = {*parse_signature(kGenuineSignature),
                                              *parse_signature(kGenuineLegacySignature)};

  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string text =
      input.starts_with("B64:") ? std::string(input.substr(4)) : fuzz::base64(input);
  (void)parse_public_key(text);
  auto signature = parse_signature(text);
  if (!signature) return 0;

  if (verify_minisign(bytes(kFile), key, *signature)) {
    bool is_genuine = false;
    for (const MinisignSignature& g : genuine) {
      is_genuine |= signature->content == g.content && signature->key_id == g.key_id &&
                    signature->file_signature == g.file_signature &&
                    signature->global_signature == g.global_signature &&
                    signature->trusted_comment == g.trusted_comment;
    }
    fuzz::require(is_genuine, "only a genuine signature verifies");
  }
  fuzz::require(!verify_minisign(bytes("launcher update 0.1.2\n"), key, *signature),
                "no signature verifies over another file");
  return 0;
}
