#include "framework/updater/base64.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <string>

namespace framework::updater {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  // OpenSSL's block decoder trims blanks and ignores the bits below the last byte; writing the
  // result back and comparing keeps exactly one accepted spelling per value.
  if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT32_MAX)) {
    return std::nullopt;
  }
  if (text.empty()) return std::vector<std::uint8_t>();
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  const int decoded =
      EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
  if (decoded < 0) return std::nullopt;
  const std::size_t padding = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
  bytes.resize(static_cast<std::size_t>(decoded) - padding);

  std::string again(text.size() + 1, '\0');
  const int encoded = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()), bytes.data(),
                                      static_cast<int>(bytes.size()));
  if (encoded < 0 || std::string_view(again.data(), static_cast<std::size_t>(encoded)) != text) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace framework::updater
