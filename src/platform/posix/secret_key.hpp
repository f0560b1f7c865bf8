#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstddef>

#include "core/result.hpp"

namespace launcher::platform::posix {

inline constexpr std::size_t kSecretKeySize = 32;  // AES-256

// A 256-bit key that is wiped from memory when it goes.
class SecretKey {
 public:
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  static constexpr std::size_t size() { return kSecretKeySize; }

 private:
  std::array<unsigned char, kSecretKeySize> bytes_{};
};

// A new key from the system's secure random source.
Result<SecretKey> random_secret_key();

}  // namespace launcher::platform::posix
