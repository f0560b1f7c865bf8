/*
 * Draws a key from OpenSSL's random generator; any result but 1 becomes an error, never a
 * half-filled key.
 */
#include "platform/posix/secret_key.hpp"

#include <openssl/rand.h>

namespace launcher::platform::posix {

Result<SecretKey> random_secret_key() {
  SecretKey key;
  if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
    return fail("the system's random source failed");
  }
  return key;
}

}  // namespace launcher::platform::posix
