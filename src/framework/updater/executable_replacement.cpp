#include "framework/updater/executable_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace framework::updater {
namespace {

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

// The new file keeps the old one's permissions; the owner can always run it.
mode_t executable_mode(const std::filesystem::path& target) {
  struct stat status {};
  if (::stat(target.c_str(), &status) != 0) return 0755;
  return (status.st_mode & 0777) | S_IRUSR | S_IWUSR | S_IXUSR;
}

// Makes the rename itself durable; the update has already taken effect, so a failure is ignored.
void sync_folder(const std::filesystem::path& folder) {
  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return;
  ::fsync(directory);
  ::close(directory);
}

std::string leftover_prefix(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".update-";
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

Result<StagedExecutable> StagedExecutable::create(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  std::string pattern = (folder / (leftover_prefix(target) + "XXXXXX")).string();
  // mkostemp opens with O_CREAT | O_EXCL: a name that exists, a link included, is never opened.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) {
    return fail("cannot create the new launcher file in " + folder.string() + ": " +
                os_error_text(errno));
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::unlink(pattern.c_str());
    ::close(fd);
    return fail("cannot create the new launcher file in " + folder.string() + ": " +
                os_error_text(error));
  }
  return StagedExecutable(target, std::move(pattern), fd, status.st_dev, status.st_ino);
}

StagedExecutable::StagedExecutable(std::filesystem::path target, std::string path, int fd,
                                   dev_t device, ino_t inode)
    : target_(std::move(target)), path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}

StagedExecutable::StagedExecutable(StagedExecutable&& other) noexcept
    : target_(std::move(other.target_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      device_(other.device_),
      inode_(other.inode_),
      installed_(std::exchange(other.installed_, true)) {}

StagedExecutable::~StagedExecutable() {
  // Only the file written here is removed, not whatever took its name meanwhile.
  if (!installed_ && still_ours()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

bool StagedExecutable::still_ours() const {
  struct stat status {};
  return ::lstat(path_.c_str(), &status) == 0 && status.st_dev == device_ &&
         status.st_ino == inode_;
}

Status StagedExecutable::write(std::span<const std::uint8_t> chunk) {
  while (!chunk.empty()) {
    const ssize_t written = ::write(fd_, chunk.data(), chunk.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      return fail("cannot write the new launcher file " + path_ + ": " +
                  os_error_text(written < 0 ? errno : ENOSPC));
    }
    chunk = chunk.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

Status StagedExecutable::install() {
  const auto step_failure = [&](std::string_view step) {
    return fail(std::string("cannot ") + std::string(step) + " the new launcher file " + path_ +
                ": " + os_error_text(errno));
  };
  if (::fchmod(fd_, executable_mode(target_)) != 0) return step_failure("make executable");
  if (::fsync(fd_) != 0) return step_failure("sync");
  // Closing can report a failed write-back, so it comes before the rename.
  const int closed = ::close(std::exchange(fd_, -1));
  if (closed != 0) return step_failure("close");
  if (!still_ours()) return fail("the new launcher file " + path_ + " was replaced while written");
  if (::rename(path_.c_str(), target_.c_str()) != 0) {
    return fail("cannot move the new launcher file over " + target_.string() + ": " +
                os_error_text(errno));
  }
  installed_ = true;
  sync_folder(target_.parent_path());
  return {};
}

}  // namespace framework::updater
