#include "platform/posix/secret_service_key.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

namespace launcher::platform::posix {
namespace {

constexpr char kSchemaName[] = "com.tallgrove.launcher.TokenKey";
constexpr char kPurposeAttribute[] = "purpose";
constexpr char kPurpose[] = "token-protection";
constexpr char kLabel[] = "Halcyon Ironhold Launcher token key";

struct ErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorDeleter>;

struct PasswordDeleter {
  void operator()(gchar* password) const { secret_password_free(password); }
};
using PasswordHandle = std::unique_ptr<gchar, PasswordDeleter>;

// Wiped when it goes, like the key it spells.
struct KeyText {
  std::string text;
  ~KeyText() { OPENSSL_cleanse(text.data(), text.size()); }
};

SecretSchema token_key_schema() {
  SecretSchema schema{};
  schema.name = kSchemaName;
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

Error service_error(std::string_view doing, const ErrorHandle& error) {
  return Error{"the Secret Service could not " + std::string(doing) + ": " +
               (error ? error->message : "no reason given")};
}

// The service stores texts, so the key travels as hexadecimal digits.
void write_hex(const SecretKey& key, KeyText& hex) {
  static constexpr char kHex[] = "0123456789abcdef";
  hex.text.reserve(key.size() * 2);
  for (std::size_t i = 0; i < key.size(); ++i) {
    hex.text += kHex[key.data()[i] >> 4];
    hex.text += kHex[key.data()[i] & 0xF];
  }
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Result<SecretKey> from_hex(std::string_view hex) {
  SecretKey key;
  if (hex.size() != key.size() * 2) return fail("the token key in the Secret Service is damaged");
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_digit(hex[2 * i]);
    const int low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return fail("the token key in the Secret Service is damaged");
    key.data()[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return key;
}

}  // namespace

Result<std::optional<SecretKey>> lookup_secret_service_key() {
  const SecretSchema schema = token_key_schema();
  GError* raw_error = nullptr;
  PasswordHandle password(secret_password_lookup_sync(&schema, nullptr, &raw_error,
                                                      kPurposeAttribute, kPurpose, nullptr));
  ErrorHandle error(raw_error);
  if (error) return std::unexpected(service_error("be asked for the token key", error));
  if (!password) return std::optional<SecretKey>();
  auto key = from_hex(password.get());
  if (!key) return std::unexpected(key.error());
  return std::optional<SecretKey>(*key);
}

Status store_secret_service_key(const SecretKey& key) {
  const SecretSchema schema = token_key_schema();
  KeyText hex;
  write_hex(key, hex);
  GError* raw_error = nullptr;
  const gboolean stored =
      secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, kLabel, hex.text.c_str(),
                                 nullptr, &raw_error, kPurposeAttribute, kPurpose, nullptr);
  ErrorHandle error(raw_error);
  if (!stored) return std::unexpected(service_error("keep the token key", error));
  return {};
}

}  // namespace launcher::platform::posix
