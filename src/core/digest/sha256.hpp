#pragma once
// SHA-256 over pieces of data, for files hashed while they are read or downloaded.

#include <openssl/evp.h>

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string finish_hex();

 private:
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
};

// A computed digest against a manifest's text: same length, ASCII letters in either case.
bool same_digest(std::string_view computed, std::string_view listed);

}  // namespace launcher
