#include "framework/updater/signature_check.hpp"

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <vector>

namespace framework::updater {
namespace {


struct PkeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct MdDeleter {
  void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};
using PkeyHandle = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using MdCtxHandle = std::unique_ptr<EVP_MD_CTX, MdCtxDeleter>;
using MdHandle = std::unique_ptr<EVP_MD, MdDeleter>;

// Ed25519 is used in its pure form: OpenSSL takes the whole message and no digest.
bool ed25519_verifies(EVP_PKEY* key, std::span<const std::uint8_t> signature,
                      std::span<const std::uint8_t> message) {
  MdCtxHandle context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) {
    return false;
  }
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

std::optional<std::vector<std::uint8_t>> blake2b_512(std::span<const std::uint8_t> data) {
  MdHandle algorithm(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr));
  MdCtxHandle context(EVP_MD_CTX_new());
  if (!algorithm || !context) return std::nullopt;
  std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(algorithm.get())));
  unsigned int length = 0;
  if (EVP_DigestInit_ex(context.get(), algorithm.get(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), data.data(), data.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1 || length != digest.size()) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace

Status verify_minisign(std::span<const std::uint8_t> file, const MinisignPublicKey& key,
                                 const MinisignSignature& signature) {
  if (signature.key_id != key.key_id) {
    return fail("the update is signed with key " + key_id_text(signature.key_id) +
                ", not with the launcher's update key " + key_id_text(key.key_id));
  }
  PkeyHandle public_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.ed25519.data(),
                                                    key.ed25519.size()));
  if (!public_key) return fail("the update key is not a usable Ed25519 key");

  std::optional<std::vector<std::uint8_t>> digest;
  std::span<const std::uint8_t> signed_message = file;
  if (signature.content == SignedContent::kBlake2bDigest) {
    digest = blake2b_512(file);
    if (!digest) return fail("BLAKE2b-512 is not available");
    signed_message = *digest;
  }
  if (!ed25519_verifies(public_key.get(), signature.file_signature, signed_message)) {
    return fail("the update's signature does not match the downloaded file");
  }

  std::vector<std::uint8_t> global_message(signature.file_signature.begin(),
                                           signature.file_signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_verifies(public_key.get(), signature.global_signature, global_message)) {
    return fail("the trusted comment of the update's signature does not verify");
  }
  return {};
}

}  // namespace framework::updater
