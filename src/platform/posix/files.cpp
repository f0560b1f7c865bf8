#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <random>

#include "core/os_error.hpp"

namespace launcher::platform {
namespace {

Status os_failure() { return fail(last_os_error_text()); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing is where a delayed write error shows up, so it is reported.
  Status close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return os_failure();
    return {};
  }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure();
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string random_suffix() {
  std::random_device device;
  std::uniform_int_distribution<std::uint32_t> pick;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string suffix;
  for (int i = 0; i < 2; ++i) {
    std::uint32_t bits = pick(device);
    for (int j = 0; j < 8; ++j, bits >>= 4) suffix += kHex[bits & 0xF];
  }
  return suffix;
}

}  // namespace

Result<std::string> native_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(os_error_text(EINVAL));
  std::string native(path);
  std::replace(native.begin(), native.end(), '\\', '/');
  if (native == "~" || native.starts_with("~/")) {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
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
  return FileInfo{S_ISDIR(status.st_mode), static_cast<std::uint64_t>(status.st_size)};
}

Status create_folders(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  // Each prefix that ends before a separator, then the whole path.
  std::string& full = *native;
  for (std::size_t at = full.find('/', 1); at != std::string::npos; at = full.find('/', at + 1)) {
    const std::string prefix = full.substr(0, at);
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return os_failure();
  }
  if (full.empty()) return fail(os_error_text(ENOENT));
  if (::mkdir(full.c_str(), 0777) != 0) {
    if (errno != EEXIST) return os_failure();
    struct stat status {};
    if (::stat(full.c_str(), &status) != 0) return os_failure();
    if (!S_ISDIR(status.st_mode)) return fail(os_error_text(EEXIST));
  }
  return {};
}

Result<std::string> read_file(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  Descriptor file(::open(native->c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::unexpected(os_failure().error());
  struct stat status {};
  std::string content;
  if (::fstat(file.get(), &status) == 0 && status.st_size > 0) {
    content.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure().error());
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Status replace_file(std::string_view path, std::string_view content) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  const std::string folder = parent_of(*native);
  const std::string name = native->substr(native->find_last_of('/') + 1);
  if (name.empty()) return fail(os_error_text(EISDIR));

  // A leading dot and a suffix after ".json" keep a left-over temporary file out of every lookup
  // of cached manifests.
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temporary = folder + "/." + name + ".tmp-" + random_suffix();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return os_failure();
  }
  if (fd < 0) return os_failure();
  Descriptor file(fd);

  auto cleanup = [&](Status status) {
    ::unlink(temporary.c_str());
    return status;
  };
  if (auto status = write_all(file.get(), content); !status) return cleanup(status);
  if (::fsync(file.get()) != 0) return cleanup(os_failure());
  if (auto status = file.close(); !status) return cleanup(status);
  if (::rename(temporary.c_str(), native->c_str()) != 0) return cleanup(os_failure());

  // Makes the rename itself durable; the file is already in place if this fails.
  if (Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); dir.get() >= 0) {
    ::fsync(dir.get());
  }
  return {};
}

Status remove_file(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  // POSIX removal ignores the file's own write permission, so a read-only file needs nothing more.
  if (::unlink(native->c_str()) != 0) return os_failure();
  return {};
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
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return os_failure();
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (visit(name)) return {};
  }
}

Result<InputFile> InputFile::open(std::string_view path) {
  auto native = native_path(path);
  if (!native) return std::unexpected(native.error());
  const int fd = ::open(native->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_failure().error());
  return InputFile(fd);
}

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
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(os_failure().error());
  }
}

}  // namespace launcher::platform
