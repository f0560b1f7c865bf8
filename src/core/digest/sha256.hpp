#pragma once
// SHA-256 fed piece by piece (OpenSSL EVP), so a file is hashed as it streams past.

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

namespace launcher {

class Sha256 {
 public:
  Sha256();
  void update(std::string_view bytes);
  // 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string finish_hex();

 private:
  struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextDeleter> context_;
};

// The digest rule of the store: same length, ASCII letters compared without regard to case.
bool same_digest(std::string_view computed, std::string_view listed);

}  // namespace launcher
