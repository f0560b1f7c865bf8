/*
 * Encrypts a short text with AES-256-GCM through OpenSSL's EVP calls and turns it back. Both
 * directions work on one flat buffer and rely on the same offsets, so a change to the layout in
 * `seal` must be matched in `unseal`. Each chain of EVP calls stops at its first failure, and
 * every outcome but full success becomes a single error.
 */
#include "platform/posix/aes_gcm.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace launcher::platform::posix {
namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }
const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

Result<std::string> seal(const SecretKey& key, std::uint8_t format, std::string_view plain) {
  // A 5-byte text gives 1 + 12 + 5 + 16 = 34 bytes: ciphertext from offset 13, tag from offset 18.
  std::string sealed(1 + kNonceSize + plain.size() + kTagSize, '\0');
  sealed[0] = static_cast<char>(format);
  unsigned char* nonce = bytes(sealed) + 1;
  unsigned char* cipher_text = nonce + kNonceSize;
  // A nonce used twice under one key breaks GCM, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceSize) != 1) return fail("the system's random source failed");

  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  // The null output pointer feeds in the format byte as authenticated data, which must come before
  // the text. GCM does not pad, so the ciphertext is as long as the text and the tag follows it
  // directly.
  const bool ok =
      context &&
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(context.get(), nullptr, &length, bytes(sealed), 1) == 1 &&
      EVP_EncryptUpdate(context.get(), cipher_text, &length, bytes(plain),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(context.get(), cipher_text + length, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          cipher_text + plain.size()) == 1;
  if (!ok) return fail("the token could not be encrypted");
  return sealed;
}

Result<std::string> unseal(const SecretKey& key, std::string_view sealed) {
  // Keeps the subtraction for `cipher_size` from wrapping; exactly 29 bytes is an empty text.
  if (sealed.size() < 1 + kNonceSize + kTagSize) return fail("the protected data is too short");
  const unsigned char* nonce = bytes(sealed) + 1;
  const unsigned char* cipher_text = nonce + kNonceSize;
  const std::size_t cipher_size = sealed.size() - 1 - kNonceSize - kTagSize;
  std::string tag(sealed.substr(sealed.size() - kTagSize));

  std::string plain(cipher_size, '\0');
  CipherContext context(EVP_CIPHER_CTX_new());
  int length = 0;
  const bool ok =
      context &&
      EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
      EVP_DecryptUpdate(context.get(), nullptr, &length, bytes(sealed), 1) == 1 &&
      EVP_DecryptUpdate(context.get(), bytes(plain), &length, cipher_text,
                        static_cast<int>(cipher_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) == 1 &&
      EVP_DecryptFinal_ex(context.get(), bytes(plain) + length, &length) == 1;
  // The tag is checked only in the final call, so `plain` may already hold unauthenticated bytes;
  // they are wiped, not returned.
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("the protected data was not made with this key or has been changed");
  }
  return plain;
}

}  // namespace launcher::platform::posix
