/*
 * Hashes bytes fed in pieces through an OpenSSL context and compares digests written as
 * hexadecimal text. Call `update` as often as needed, then `finish_hex` once.
 */
#include "core/digest/sha256.hpp"

#include <algorithm>

namespace launcher {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  // Failures here mean the process is out of memory; the digest then simply never matches.
  if (context_) EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr);
}

void Sha256::update(std::string_view bytes) {
  if (context_) EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size());
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Empty text reports a missing context or a failed finish.
  if (!context_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) return {};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first: byte 0x3A becomes "3a".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0xF];
  }
  return text;
}

bool same_digest(std::string_view computed, std::string_view listed) {
  const auto fold = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  // Lengths are compared first because `std::equal` gets no end for `listed` and would read past a
  // shorter one.
  return computed.size() == listed.size() &&
         std::equal(computed.begin(), computed.end(), listed.begin(),
                    [&](char a, char b) { return fold(a) == fold(b); });
}

}  // namespace launcher
