#include "platform/data_protection.hpp"

#include <cstdint>
#include <optional>

#include "platform/posix/aes_gcm.hpp"
#include "platform/posix/key_file.hpp"
#include "platform/posix/secret_service_key.hpp"

namespace launcher::platform {
namespace {

// The format byte says where the key lives, so that reading back asks the right keeper.
constexpr std::uint8_t kSecretServiceFormat = 1;
constexpr std::uint8_t kKeyFileFormat = 2;

struct SealingKey {
  posix::SecretKey key;
  std::uint8_t format;
};

// The Secret Service's key, made there on first use; empty when the service does not answer.
std::optional<posix::SecretKey> secret_service_key() {
  auto found = posix::lookup_secret_service_key();
  if (!found) return std::nullopt;
  if (*found) return **found;
  auto fresh = posix::random_secret_key();
  if (!fresh || !posix::store_secret_service_key(*fresh)) return std::nullopt;
  // Read back what the service keeps: a launcher storing at the same moment may have won.
  auto kept = posix::lookup_secret_service_key();
  if (!kept || !*kept) return std::nullopt;
  return **kept;
}

Result<SealingKey> sealing_key() {
  if (auto key = secret_service_key()) return SealingKey{*key, kSecretServiceFormat};
  auto folder = posix::key_file_folder();
  if (!folder) return std::unexpected(folder.error());
  auto key = posix::load_or_create_key_file(*folder);
  if (!key) return std::unexpected(key.error());
  return SealingKey{*key, kKeyFileFormat};
}

Result<posix::SecretKey> unsealing_key(std::uint8_t format) {
  if (format == kSecretServiceFormat) {
    auto found = posix::lookup_secret_service_key();
    if (!found) return std::unexpected(found.error());
    if (!*found) return fail("the Secret Service no longer holds the token key");
    return **found;
  }
  if (format == kKeyFileFormat) {
    auto folder = posix::key_file_folder();
    if (!folder) return std::unexpected(folder.error());
    return posix::load_key_file(*folder);
  }
  return fail("the protected data has an unknown format");
}

}  // namespace

Result<std::string> protect_for_current_user(std::string_view text) {
  auto key = sealing_key();
  if (!key) return std::unexpected(key.error());
  return posix::seal(key->key, key->format, text);
}

Result<std::string> unprotect_for_current_user(std::string_view protected_bytes) {
  if (protected_bytes.empty()) return fail("the protected data is empty");
  auto key = unsealing_key(static_cast<std::uint8_t>(protected_bytes[0]));
  if (!key) return std::unexpected(key.error());
  return posix::unseal(*key, protected_bytes);
}

}  // namespace launcher::platform
