#include "framework/updater/executable_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace framework::updater {
namespace {


std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closing can report a failed write-back, so the caller sees its result.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

// Removes the temporary file unless it was renamed into place.
class TemporaryPath {
 public:
  explicit TemporaryPath(std::string path) : path_(std::move(path)) {}
  TemporaryPath(const TemporaryPath&) = delete;
  TemporaryPath& operator=(const TemporaryPath&) = delete;
  ~TemporaryPath() {
    if (!kept_) ::unlink(path_.c_str());
  }
  const std::string& path() const { return path_; }
  void keep() { kept_ = true; }

 private:
  std::string path_;
  bool kept_ = false;
};

bool write_all(int fd, std::span<const std::uint8_t> contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    contents = contents.subspan(static_cast<std::size_t>(written));
  }
  return true;
}

// The new file keeps the old one's permissions; the owner can always run it.
mode_t executable_mode(const std::filesystem::path& target) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) return 0755;
  return (status.st_mode & 0777) | S_IRUSR | S_IWUSR | S_IXUSR;
}

// Makes the rename itself durable; the update has already taken effect, so a failure is ignored.
void sync_folder(const std::filesystem::path& folder) {
  FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() >= 0) ::fsync(directory.get());
}

}  // namespace

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail("cannot find the launcher's executable: " + error.message());
  // The kernel marks a file that was replaced while running; writing beside that name would
  // install over whatever now stands there.
  if (path.native().ends_with(" (deleted)")) {
    return fail("the launcher's executable was already replaced; restart the launcher first");
  }
  return path;
}

namespace {

std::string leftover_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
}

}  // namespace

void remove_update_leftovers(const std::filesystem::path& target) {
  const std::string prefix = leftover_prefix(target);
  constexpr std::size_t kUniqueLetters = 6;  // what mkostemp puts in place of "XXXXXX"
  std::error_code error;
  for (std::filesystem::directory_iterator entry(target.parent_path(), error), end;
       !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (name.size() != prefix.size() + kUniqueLetters || !name.starts_with(prefix)) continue;
    // Only plain files of ours: a link or folder of that name is no leftover of an update.
    std::error_code kind_error;
    if (!entry->is_regular_file(kind_error) || entry->is_symlink(kind_error)) continue;
    ::unlink(entry->path().c_str());
  }
}

Status replace_executable(const std::filesystem::path& target,
                                    std::span<const std::uint8_t> contents) {
  const std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder / (leftover_prefix(target) + "XXXXXX")).string();
  FileDescriptor file(::mkostemp(pattern.data(), O_CLOEXEC));
  if (file.get() < 0) {
    return fail("cannot create the new launcher file in " + folder.string() + ": " +
                os_error_text(errno));
  }
  TemporaryPath temporary(pattern);
  const auto write_failure = [&](std::string_view step) {
    return fail(std::string("cannot ") + std::string(step) + " the new launcher file " +
                temporary.path() + ": " + os_error_text(errno));
  };
  if (!write_all(file.get(), contents)) return write_failure("write");
  if (::fchmod(file.get(), executable_mode(target)) != 0) return write_failure("make executable");
  if (::fsync(file.get()) != 0) return write_failure("sync");
  if (file.close() != 0) return write_failure("close");
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) {
    return fail("cannot move the new launcher file over " + target.string() + ": " +
                os_error_text(errno));
  }
  temporary.keep();
  sync_folder(folder);
  return {};
}

}  // namespace framework::updater
