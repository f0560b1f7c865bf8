/*
 * Reads, replaces, lists and inspects files by path, and creates folders. Functions that take a
 * path first pass it through native_path and hand its error straight back. Whole-file reading and
 * InputFile::open share one opening helper, so both refuse folders, pipes and devices. An
 * InputFile then owns the raw descriptor until it is moved from or destroyed.
 */
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/os_error.hpp"
#include "platform/file_replace.hpp"
#include "platform/posix/file_descriptor.hpp"

namespace launcher::platform {
namespace {

Status os_failure() { return fail(last_os_error_text()); }

// Opens without waiting for a writer or a device, and keeps only regular files.
Result<posix::FileDescriptor> open_regular_for_reading(const std::string& path) {
  posix::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file) return std::unexpected(os_failure().error());
  struct stat status {};
  // Asks the open descriptor rather than the path, so the answer is about the very file that will
  // be read even if the name changes hands meanwhile.
  if (::fstat(file.get(), &status) != 0) return std::unexpected(os_failure().error());
  if (S_ISDIR(status.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(status.st_mode)) return fail(path + " is not a regular file");
  return file;
}

}  // namespace

Result<std::string> native_path(std::string_view path) {
  // The system calls take C strings, which end at the first NUL: without this check they would act
  // on a shorter path than the caller gave.
  if (path.find('\0') != std::string_view::npos) return fail(os_error_text(EINVAL));
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  if (native == "~" || native.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
      // Replaces the tilde alone: with HOME as /home/u, ~ gives /home/u and ~/a gives /home/u/a. A
      // form such as ~name/a is left unexpanded.
      native.replace(0, 1, home);
    }
  }
  return native;
}

Result<FileInfo> file_info(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  struct stat status {};
  if (::stat(native->c_str(), &status) != 0) return std::unexpected(os_failure().error());
  return FileInfo{S_ISDIR(status.st_mode), S_ISREG(status.st_mode),
                  static_cast<std::uint64_t>(status.st_size)};
}

Status create_folders(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  // Each prefix that ends before a separator, then the whole path.
  std::string& full = *native;
  // Searching from 1 skips the leading slash of an absolute path, which would give an empty
  // prefix. For /a/b the loop makes /a, and the code after it makes /a/b.
  for (std::size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1)) {
    const std::string prefix = full.substr(0, at);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return os_failure();
  }
  if (full.empty()) return fail(os_error_text(ENOENT));
  if (::mkdir(full.c_str(), 0777) != 0) {
    if (errno != EEXIST) return os_failure();
    // EEXIST says only that something has the name. stat follows links, so a link to a folder
    // counts as success while a plain file fails.
    struct stat status {};
    if (::stat(full.c_str(), &status) != 0) return os_failure();
    if (!S_ISDIR(status.st_mode)) return fail(os_error_text(EEXIST));
  }
  return {};
}

Result<std::string> read_file(std::string_view path, std::size_t most_bytes) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  auto file = open_regular_for_reading(*native);
  if (!file) return std::unexpected(file.error());
  const auto too_large = [&] {
    return fail(std::string(path) + " is larger than " + std::to_string(most_bytes) + " bytes");
  };
  struct stat status {};
  if (::fstat(file->get(), &status) != 0) return std::unexpected(os_failure().error());
  // The size the system reports is only a claim until the bytes are read: it sizes nothing beyond
  // the cap, and the reading below stops at the cap whatever the file turns out to hold.
  if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > most_bytes) {
    return too_large();
  }
  std::string content;
  content.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file->get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure().error());
    }
    if (got == 0) break;
    // Compares with the room left, which cannot wrap because content never grows past most_bytes.
    // With a cap of 100 and 90 bytes held, 10 more are accepted and 11 are refused.
    if (static_cast<std::size_t>(got) > most_bytes - content.size()) return too_large();
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Status replace_file_content(std::string_view path, std::string_view content) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  return replace_file(*native, content, FileAccess::Default);
}

Status visit_folder(std::string_view path,
                    const std::function<bool(std::string_view name)>& visit) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> dir(::opendir(native->empty() ? "." : native->c_str()));
  if (!dir) return os_failure();
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on every round because visit may have left a value in it.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return os_failure();
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // A true result stops the listing early and still counts as success. The name points into the
    // directory entry, which the next readdir may overwrite, so a visitor must copy what it keeps.
    if (visit(name)) return {};
  }
}

Result<InputFile> InputFile::open(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  auto file = open_regular_for_reading(*native);
  if (!file) return std::unexpected(file.error());
  // release hands the descriptor over, so the local wrapper no longer closes it on return.
  return InputFile(file->release());
}

// A handle of -1 marks an object that owns nothing, so the descriptor is closed once, by the new
// owner.
InputFile::InputFile(InputFile&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Result<std::size_t> InputFile::read(std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
    // May be fewer bytes than the buffer holds; for a non-empty buffer, zero means the end of the
    // file. Only a read interrupted by a signal is tried again.
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(os_failure().error());
  }
}

}  // namespace launcher::platform
