/*
 * Verifies a minisign signature over bytes in memory or over an open file. Both entry points first
 * compare key ids, then obtain the signed message, which is either the whole content or its
 * BLAKE2b-512 digest, and pass it to one shared check. That check requires two Ed25519 signatures
 * to hold: one over the message, and one over the first signature together with the trusted
 * comment. Success is returned only after both have passed.
 */
#include "framework/updater/signature_check.hpp"

#include <openssl/evp.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace framework::updater {
namespace {

// These deleters let every early return below release its OpenSSL objects.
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
using Bytes = std::span<const std::uint8_t>;

// Pieces of 1 MiB bound the memory needed for hashing, whatever the size of the file.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

std::string read_failure(int error) {
  return "cannot read the downloaded update: " + std::string(std::strerror(error)) + " (os error " +
         std::to_string(error) + ")";
}

// Ed25519 is used in its pure form: OpenSSL takes the whole message and no digest.
bool ed25519_verifies(EVP_PKEY* key, Bytes signature, Bytes message) {
  MdCtxHandle context(EVP_MD_CTX_new());
  if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) != 1) {
    return false;
  }
  // Only 1 means a match; zero and negative results, a mismatch or an error, both come out as
  // false.
  return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                          message.size()) == 1;
}

// A running digest that remembers failure in ok_, so callers can add data without checking and
// learn the outcome from finish. Finishing ends the computation, so it is called once, after the
// last add.
class Blake2b512 {
 public:
  Blake2b512()
      : algorithm_(EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr)), context_(EVP_MD_CTX_new()) {
    // The order matters: the digest is initialised only if both allocations succeeded.
    ok_ =
        algorithm_ && context_ && EVP_DigestInit_ex(context_.get(), algorithm_.get(), nullptr) == 1;
  }
  void add(Bytes data) {
    // Once false, ok_ stays false, and the short circuit keeps a null context from being used.
    ok_ = ok_ && EVP_DigestUpdate(context_.get(), data.data(), data.size()) == 1;
  }
  Result<std::vector<std::uint8_t>> finish() {
    if (!ok_) return fail("BLAKE2b-512 is not available");
    std::vector<std::uint8_t> digest(static_cast<std::size_t>(EVP_MD_get_size(algorithm_.get())));
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
      return fail("BLAKE2b-512 is not available");
    }
    return digest;
  }

 private:
  MdHandle algorithm_;
  MdCtxHandle context_;
  bool ok_ = false;
};

// The file read from its start in pieces of bounded size.
Result<std::vector<std::uint8_t>> blake2b_512_of_file(int fd) {
  Blake2b512 digest;
  std::vector<std::uint8_t> piece(kReadPiece);
  for (off_t offset = 0;;) {
    // pread takes its own offset and ignores the descriptor's position, so hashing starts at byte
    // 0 even if earlier writes left the position at the end.
    const ssize_t got = ::pread(fd, piece.data(), piece.size(), offset);
    // An interrupted read is repeated at the same offset, as nothing was consumed.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(read_failure(errno));
    if (got == 0) return digest.finish();
    digest.add(Bytes(piece.data(), static_cast<std::size_t>(got)));
    // Advances by what was really read, since a read may return less than a full piece.
    offset += got;
  }
}

// A whole file mapped read-only: its pages are the file's, which the kernel may drop and read
// again, not memory of the program's own.
class MappedFile {
 public:
  static Result<MappedFile> map(int fd) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return fail(read_failure(errno));
    MappedFile file;
    file.size_ = static_cast<std::size_t>(status.st_size);
    // mmap refuses a length of zero, so an empty file keeps a null pointer and bytes() returns an
    // empty span.
    if (file.size_ == 0) return file;
    file.data_ = ::mmap(nullptr, file.size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (file.data_ == MAP_FAILED) {
      // MAP_FAILED is not null, and the destructor would try to unmap it.
      file.data_ = nullptr;
      return fail(read_failure(errno));
    }
    return file;
  }
  // Clearing the source's pointer leaves exactly one object to unmap the pages.
  MappedFile(MappedFile&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(other.size_) {}
  MappedFile& operator=(MappedFile&&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
  }
  Bytes bytes() const {
    return data_ == nullptr ? Bytes() : Bytes(static_cast<const std::uint8_t*>(data_), size_);
  }

 private:
  MappedFile() = default;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

Status check_key_id(const MinisignPublicKey& key, const MinisignSignature& signature) {
  // Gives a wrong key a readable message naming both ids. The id is in neither signed message, so
  // a match here does not replace the signature checks.
  if (signature.key_id == key.key_id) return {};
  return fail("the update is signed with key " + key_id_text(signature.key_id) +
              ", not with the launcher's update key " + key_id_text(key.key_id));
}

// `signed_message` is the file itself or its digest, as the signature's form says.
Status check_signatures(const MinisignPublicKey& key, const MinisignSignature& signature,
                        Bytes signed_message) {
  PkeyHandle public_key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.ed25519.data(),
                                                    key.ed25519.size()));
  if (!public_key) return fail("the update key is not a usable Ed25519 key");
  if (!ed25519_verifies(public_key.get(), signature.file_signature, signed_message)) {
    return fail("the update's signature does not match the downloaded file");
  }
  // The message is the 64 signature bytes followed directly by the comment's text, so a comment of
  // 10 bytes makes 74. This ties the comment to this very file signature.
  std::vector<std::uint8_t> global_message(signature.file_signature.begin(),
                                           signature.file_signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(),
                        signature.trusted_comment.end());
  if (!ed25519_verifies(public_key.get(), signature.global_signature, global_message)) {
    return fail("the trusted comment of the update's signature does not verify");
  }
  return {};
}

}  // namespace

Status verify_minisign(Bytes file, const MinisignPublicKey& key,
                       const MinisignSignature& signature) {
  // Comes before the hashing, so a wrong key costs no pass over the data.
  if (auto matched = check_key_id(key, signature); !matched) return matched;
  if (signature.content == SignedContent::kWholeFile) {
    return check_signatures(key, signature, file);
  }
  Blake2b512 hash;
  hash.add(file);
  const auto digest = hash.finish();
  if (!digest) return std::unexpected(digest.error());
  return check_signatures(key, signature, *digest);
}

Status verify_minisign_file(int fd, const MinisignPublicKey& key,
                            const MinisignSignature& signature) {
  if (auto matched = check_key_id(key, signature); !matched) return matched;
  if (signature.content == SignedContent::kWholeFile) {
    // Pure Ed25519 needs the message in one contiguous piece, hence the mapping instead of
    // piecewise reads. `mapped` has to live until the check returns, because the span points into
    // its pages.
    const auto mapped = MappedFile::map(fd);
    if (!mapped) return std::unexpected(mapped.error());
    return check_signatures(key, signature, mapped->bytes());
  }
  // Here only the digest is signed, so the file can be read in pieces.
  const auto digest = blake2b_512_of_file(fd);
  if (!digest) return std::unexpected(digest.error());
  return check_signatures(key, signature, *digest);
}

}  // namespace framework::updater
