#pragma once
// The sealed form of a protected secret: one format byte, the 12-byte nonce, the ciphertext and
// the 16-byte tag. The format byte is authenticated too, so it cannot be swapped unnoticed.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/posix/secret_key.hpp"

namespace launcher::platform::posix {

inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

Result<std::string> seal(const SecretKey& key, std::uint8_t format, std::string_view plain);

// Fails when the bytes were not sealed under this key or were changed since.
Result<std::string> unseal(const SecretKey& key, std::string_view sealed);

}  // namespace launcher::platform::posix
