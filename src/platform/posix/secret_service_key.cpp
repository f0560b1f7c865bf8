/*
 * Looks up and stores the token key as an item of the desktop's Secret Service through libsecret.
 * Both ways connect first and use the same schema and attribute, which is how a lookup finds what
 * a store left. The key is turned into hexadecimal text for storing and strictly parsed back on
 * lookup. Handles with their own deleters release the library's objects on every return path, and
 * raw GError pointers are put into one right after the call that may set them.
 */
#include "platform/posix/secret_service_key.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "framework/gtk/gobject_ptr.hpp"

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
  // Zeroed first, so the attribute after the only one has a null name, which ends the list.
  SecretSchema schema{};
  schema.name = kSchemaName;
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return schema;
}

// The words passed in complete the sentence: "be reached" gives "the Secret Service could not be
// reached: " and the reason. A null error is allowed.
Error service_error(std::string_view doing, const ErrorHandle& error) {
  return Error{"the Secret Service could not " + std::string(doing) + ": " +
               (error ? error->message : "no reason given")};
}

// The service stores texts, so the key travels as hexadecimal digits.
void write_hex(const SecretKey& key, KeyText& hex) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Reserved in full so that appending does not reallocate: an outgrown buffer would be freed with
  // key digits in it, and KeyText wipes only the last one.
  hex.text.reserve(key.size() * 2);
  for (std::size_t i = 0; i < key.size(); ++i) {
    // High half first: the byte 0xA7 gives 10 and then 7, written as "a7".
    hex.text += kHex[key.data()[i] >> 4];
    hex.text += kHex[key.data()[i] & 0xF];
  }
}

// Accepts just the digits write_hex produces; capitals give -1 like any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Result<SecretKey> from_hex(std::string_view hex) {
  SecretKey key;
  // Checked before the loop, which reads two characters for each byte: 32 bytes need exactly 64.
  if (hex.size() != key.size() * 2) return fail("the token key in the Secret Service is damaged");
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_digit(hex[2 * i]);
    const int low = hex_digit(hex[2 * i + 1]);
    if (high < 0 || low < 0) return fail("the token key in the Secret Service is damaged");
    // "a7" gives 10 and 7, and 10 << 4 | 7 is 167, the byte 0xA7 again.
    key.data()[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return key;
}

// Nothing here may unlock or create a collection: either would raise a prompt, and the token's
// protection must never ask the player anything. A locked or missing keyring is simply not there.
using ServiceHandle = framework::gtk::GObjectPtr<SecretService>;
using CollectionHandle = framework::gtk::GObjectPtr<SecretCollection>;

struct ItemListDeleter {
  // Drops the reference held on each item as well as the list itself.
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListDeleter>;

struct ValueDeleter {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValueHandle = std::unique_ptr<SecretValue, ValueDeleter>;

struct TableDeleter {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};

Result<ServiceHandle> connect_service() {
  GError* raw_error = nullptr;
  ServiceHandle service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
  ErrorHandle error(raw_error);
  if (!service) return std::unexpected(service_error("be reached", error));
  return service;
}

}  // namespace

Result<std::optional<SecretKey>> lookup_secret_service_key() {
  auto service = connect_service();
  if (!service) return std::unexpected(service.error());
  const SecretSchema schema = token_key_schema();
  // The table gets no functions to free its entries, as both texts are constants.
  std::unique_ptr<GHashTable, TableDeleter> attributes(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attributes.get(), const_cast<char*>(kPurposeAttribute),
                      const_cast<char*>(kPurpose));
  GError* raw_error = nullptr;
  // Without SECRET_SEARCH_UNLOCK: locked items are listed, but nothing asks to open them.
  ItemList items(secret_service_search_sync(service->get(), &schema, attributes.get(),
                                            SECRET_SEARCH_LOAD_SECRETS, nullptr, &raw_error));
  ErrorHandle error(raw_error);
  // A null list can mean either failure or no match, so the error is tested before the list.
  if (error) return std::unexpected(service_error("be asked for the token key", error));
  if (!items) return std::optional<SecretKey>();
  auto* item = static_cast<SecretItem*>(items->data);
  // Reported as an error, because an empty result would tell the caller that no key has been
  // stored yet.
  if (secret_item_get_locked(item)) return fail("the keyring that holds the token key is locked");
  ValueHandle value(secret_item_get_secret(item));
  if (!value) return fail("the Secret Service gave no token key");
  gsize length = 0;
  // The text belongs to the value, so it is copied while the handle lives, by its length and not
  // up to a NUL.
  const gchar* text = secret_value_get(value.get(), &length);
  KeyText hex{std::string(text, length)};
  auto key = from_hex(hex.text);
  if (!key) return std::unexpected(key.error());
  return std::optional<SecretKey>(*key);
}

Status store_secret_service_key(const SecretKey& key) {
  auto service = connect_service();
  if (!service) return std::unexpected(service.error());
  GError* raw_error = nullptr;
  // A null collection without an error means that the default alias points to none, hence the two
  // separate checks.
  CollectionHandle collection(secret_collection_for_alias_sync(
      service->get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &raw_error));
  ErrorHandle error(raw_error);
  if (error) return std::unexpected(service_error("name its default keyring", error));
  // Storing into a missing default keyring would create one, and into a locked one unlock it.
  if (!collection) return fail("the Secret Service has no default keyring");
  if (secret_collection_get_locked(collection.get())) return fail("the default keyring is locked");

  const SecretSchema schema = token_key_schema();
  KeyText hex;
  write_hex(key, hex);
  raw_error = nullptr;
  const gboolean stored =
      secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, kLabel, hex.text.c_str(),
                                 nullptr, &raw_error, kPurposeAttribute, kPurpose, nullptr);
  ErrorHandle store_error(raw_error);
  if (!stored) return std::unexpected(service_error("keep the token key", store_error));
  return {};
}

}  // namespace launcher::platform::posix
