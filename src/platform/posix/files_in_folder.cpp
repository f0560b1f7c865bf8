#include "platform/files_in_folder.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <vector>

#include "core/os_error.hpp"
#include "core/utf8.hpp"
#include "platform/posix/file_descriptor.hpp"

namespace launcher::platform {

struct FolderHandle {
  posix::FileDescriptor fd;
};

namespace {

using posix::FileDescriptor;

// The longest name one folder entry may have (ext4, XFS, btrfs, tmpfs alike).
constexpr std::size_t kNameMax = NAME_MAX;
constexpr std::string_view kPartialSuffix = ".part";
// Attempts at a partial name whose entry keeps being replaced under us by other writers.
constexpr int kOpenAttempts = 8;

std::string os_failure_text() { return last_os_error_text(); }

// The names of a relative path; a backslash separates as on Windows. "~" means nothing here, and
// ".." is refused: nothing below the folder may name a place above it.
Result<std::vector<std::string>> relative_names(std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return fail(os_error_text(EINVAL));
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view name = relative.substr(start, end - start);
    if (name == "..") return fail(os_error_text(EINVAL));
    if (!name.empty() && name != ".") names.emplace_back(name);
    start = end + 1;
  }
  // A path that names the folder itself is no file of it.
  if (names.empty()) return fail(os_error_text(EISDIR));
  return names;
}

std::string joined(const std::vector<std::string>& names, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += '/';
    text += names[i];
  }
  return text;
}

std::string link_text(std::string_view what) {
  constexpr std::string_view kNotFollowed =
      " is a symbolic link, which is never followed inside the installation folder";
  return std::string(what) + std::string(kNotFollowed);
}

Result<FileDescriptor> open_folder(std::string_view folder) {
  auto native = native_path(folder);
  if (!native) return std::unexpected(native.error());
  FileDescriptor fd(
      ::open(native->empty() ? "." : native->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(os_failure_text());
  return fd;
}

// From `start`, the folder of `count` names, each reached without following a link; with
// `create`, missing folders are made on the way.
Result<FileDescriptor> walk_folders(int start, const std::vector<std::string>& names,
                                    std::size_t count, bool create) {
  FileDescriptor current;
  for (std::size_t i = 0; i < count; ++i) {
    const int from = current ? current.get() : start;
    const char* name = names[i].c_str();
    for (int attempt = 0;; ++attempt) {
      FileDescriptor next(::openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next) {
        current = std::move(next);
        break;
      }
      const int error = errno;
      struct stat status {};
      if (::fstatat(from, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        return fail(link_text(joined(names, i + 1)));
      }
      if (error != ENOENT || !create || attempt > 0) return fail(os_error_text(error));
      if (::mkdirat(from, name, 0777) != 0 && errno != EEXIST) return fail(os_failure_text());
    }
  }
  return current;
}

std::string not_regular_text(std::string_view what) {
  return std::string(what) + " is not a regular file";
}

// A name cut to at most `size` bytes, never inside a UTF-8 sequence.
std::string_view cut_name(std::string_view name, std::size_t size) {
  if (name.size() <= size) return name;
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
  return name.substr(0, size);
}

std::string hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// FNV-1a: the same name gives the same partial name in every launcher process.
std::uint32_t name_hash(std::string_view name, int salt) {
  std::uint32_t hash = 2166136261u ^ static_cast<std::uint32_t>(salt);
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// The target's name plus ".part" when that fits and no manifest claims it; else a cut name with
// a tag that tells such names apart.
Result<std::string> partial_name_for(const std::string& parent_key, std::string_view target_name,
                                     const std::function<bool(std::string_view)>& is_listed) {
  const std::string_view base = is_valid_utf8(target_name) ? target_name : "download";
  const auto listed = [&](const std::string& name) {
    return is_listed(parent_key.empty() ? name : parent_key + "/" + name);
  };
  if (base.size() + kPartialSuffix.size() <= kNameMax) {
    std::string name = std::string(base) + std::string(kPartialSuffix);
    if (!listed(name)) return name;
  }
  for (int salt = 0; salt < 16; ++salt) {
    const std::string tag = "~" + hex8(name_hash(base, salt)) + std::string(kPartialSuffix);
    std::string name = std::string(cut_name(base, kNameMax - tag.size())) + tag;
    if (!listed(name)) return name;
  }
  return fail("no free name for the partial file of " + std::string(target_name));
}

// What stands at a listed path that exists: the folder that holds it (the listed folder's, not
// to be closed) and its metadata, the last name not followed either.
struct ListedEntry {
  std::shared_ptr<FolderHandle> folder;
  int parent = -1;
  std::string name;
  struct stat status {};
};

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string file_key(std::string_view relative) {
  auto names = relative_names(relative);
  return names ? joined(*names, names->size()) : std::string(relative);
}

bool is_file_key(std::string_view relative) {
  // The names `relative_names` keeps, joined by single slashes: nothing it drops, refuses or
  // respells.
  std::size_t name_start = 0;
  for (std::size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size()) {
      const char c = relative[i];
      if (c == '\\' || c == '\0') return false;
      if (c != '/') continue;
    }
    const std::string_view name = relative.substr(name_start, i - name_start);
    if (name.empty() || name == "." || name == "..") return false;
    name_start = i + 1;
  }
  return true;
}

ListedFolder::ListedFolder(std::string_view folder) : folder_(folder) {}

ListedFolder::~ListedFolder() = default;

Result<std::shared_ptr<FolderHandle>> ListedFolder::parent_of(const std::vector<std::string>& names,
                                                              bool create) {
  if (!root_) {
    auto root = open_folder(folder_);
    // The folder itself is the player's: made with its parents, through links, when missing.
    if (!root && create && errno == ENOENT) {
      if (auto made = create_folders(folder_); !made) return std::unexpected(made.error());
      root = open_folder(folder_);
    }
    if (!root) return std::unexpected(root.error());
    root_ = std::make_shared<FolderHandle>(std::move(*root));
  }
  if (names.size() == 1) return root_;
  std::string key = joined(names, names.size() - 1);
  if (parent_ && key == parent_key_) return parent_;
  auto parent = walk_folders(root_->fd.get(), names, names.size() - 1, create);
  if (!parent) return std::unexpected(parent.error());
  parent_ = std::make_shared<FolderHandle>(std::move(*parent));
  parent_key_ = std::move(key);
  return parent_;
}

namespace {

Result<ListedEntry> find_listed(
    std::string_view relative,
    const std::function<Result<std::shared_ptr<FolderHandle>>(const std::vector<std::string>&)>&
        parent_of) {
  auto names = relative_names(relative);
  if (!names) return std::unexpected(names.error());
  auto parent = parent_of(*names);
  if (!parent) return std::unexpected(parent.error());
  const int parent_fd = (*parent)->fd.get();
  ListedEntry entry{std::move(*parent), parent_fd, std::move(names->back())};
  if (::fstatat(entry.parent, entry.name.c_str(), &entry.status, AT_SYMLINK_NOFOLLOW) != 0) {
    return fail(os_failure_text());
  }
  return entry;
}

}  // namespace

Result<ListedFileInfo> ListedFolder::info(std::string_view relative) {
  auto entry = find_listed(relative, [&](const auto& names) { return parent_of(names, false); });
  if (!entry) return std::unexpected(entry.error());
  const mode_t mode = entry->status.st_mode;
  ListedFileInfo info;
  info.kind = S_ISREG(mode)   ? ListedKind::RegularFile
              : S_ISDIR(mode) ? ListedKind::Folder
                              : ListedKind::Other;
  info.size = static_cast<std::uint64_t>(entry->status.st_size);
  info.identity = {static_cast<std::uint64_t>(entry->status.st_dev),
                   static_cast<std::uint64_t>(entry->status.st_ino)};
  return info;
}

Result<InputFile> ListedFolder::open(std::string_view relative) {
  auto entry = find_listed(relative, [&](const auto& names) { return parent_of(names, false); });
  if (!entry) return std::unexpected(entry.error());
  struct stat& status = entry->status;
  if (S_ISLNK(status.st_mode)) return fail(link_text(relative));
  if (S_ISDIR(status.st_mode)) return fail(os_error_text(EISDIR));
  // Asked before opening, so that a device is never opened; a swap in between is caught below.
  if (!S_ISREG(status.st_mode)) return fail(not_regular_text(relative));
  FileDescriptor file(
      ::openat(entry->parent, entry->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) return fail(os_failure_text());
  if (::fstat(file.get(), &status) != 0) return fail(os_failure_text());
  if (!S_ISREG(status.st_mode)) return fail(not_regular_text(relative));
  return InputFile(file.release());
}

Status ListedFolder::remove(std::string_view relative) {
  auto entry = find_listed(relative, [&](const auto& names) { return parent_of(names, false); });
  if (!entry) return std::unexpected(entry.error());
  const char* name = entry->name.c_str();
  if (S_ISDIR(entry->status.st_mode)) return fail(os_error_text(EISDIR));
  if (S_ISREG(entry->status.st_mode)) {
    // A locked file is the partial file of a download in progress, which is no listed file.
    FileDescriptor file(
        ::openat(entry->parent, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file && ::flock(file.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      return fail(os_error_text(EBUSY));
    }
  }
  // POSIX removal ignores the file's own write permission, so a read-only file needs nothing more.
  if (::unlinkat(entry->parent, name, 0) != 0) return fail(os_failure_text());
  return {};
}

Result<ListedFileInfo> listed_file_info(std::string_view folder, std::string_view relative) {
  return ListedFolder(folder).info(relative);
}

Result<InputFile> open_listed_file(std::string_view folder, std::string_view relative) {
  return ListedFolder(folder).open(relative);
}

Status delete_listed_file(std::string_view folder, std::string_view relative) {
  return ListedFolder(folder).remove(relative);
}

Result<std::optional<PartialFile>> PartialFile::create(
    std::string_view folder, std::string_view relative,
    const std::function<bool(std::string_view key)>& is_listed) {
  return ListedFolder(folder).create_partial(relative, is_listed);
}

Result<std::optional<PartialFile>> ListedFolder::create_partial(
    std::string_view relative, const std::function<bool(std::string_view key)>& is_listed) {
  auto names = relative_names(relative);
  if (!names) return std::unexpected(names.error());
  auto folder = parent_of(*names, /*create=*/true);
  if (!folder) return std::unexpected(folder.error());
  const int parent = (*folder)->fd.get();
  const std::string parent_key = joined(*names, names->size() - 1);
  auto partial_name = partial_name_for(parent_key, names->back(), is_listed);
  if (!partial_name) return std::unexpected(partial_name.error());
  const char* name = partial_name->c_str();
  std::string partial_relative =
      parent_key.empty() ? *partial_name : parent_key + "/" + *partial_name;

  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    // Never truncated on opening: the file may be another writer's until the lock says otherwise.
    FileDescriptor file(
        ::openat(parent, name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    struct stat opened {};
    if (!file) {
      // ELOOP: a link; ENXIO: a socket. Neither is written into.
      if (errno != ELOOP && errno != ENXIO) return fail(os_failure_text());
    } else if (::fstat(file.get(), &opened) != 0) {
      return fail(os_failure_text());
    }
    if (!file || !S_ISREG(opened.st_mode)) {
      // A link, pipe or the like at the partial name is removed, never written through.
      file = FileDescriptor();
      if (::unlinkat(parent, name, 0) != 0 && errno != ENOENT) return fail(os_failure_text());
      continue;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return std::optional<PartialFile>();
      // A file system without locks still gets its downloads.
    }
    // The name may have moved on while we waited for the lock: published by the writer that held
    // it, or replaced. Only the file that still stands at the name is ours to empty.
    struct stat named {};
    if (::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(named, opened)) {
      continue;
    }
    // A new file is empty already; emptying it anyway would make ext4 flush it when it closes.
    if (named.st_size > 0 && ::ftruncate(file.get(), 0) != 0) return fail(os_failure_text());
    return std::optional<PartialFile>(PartialFile(std::move(*folder), file.release(),
                                                  std::move(*partial_name), names->back(),
                                                  std::move(partial_relative)));
  }
  return fail("the partial file " + partial_relative + " keeps being replaced");
}

PartialFile::PartialFile(std::shared_ptr<FolderHandle> folder, int file, std::string partial_name,
                         std::string target_name, std::string partial_relative)
    : folder_(std::move(folder)),
      file_(file),
      partial_name_(std::move(partial_name)),
      target_name_(std::move(target_name)),
      partial_relative_(std::move(partial_relative)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::exchange(other.file_, -1)),
      partial_name_(std::move(other.partial_name_)),
      target_name_(std::move(other.target_name_)),
      partial_relative_(std::move(other.partial_relative_)) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    release();
    folder_ = std::move(other.folder_);
    file_ = std::exchange(other.file_, -1);
    partial_name_ = std::move(other.partial_name_);
    target_name_ = std::move(other.target_name_);
    partial_relative_ = std::move(other.partial_relative_);
  }
  return *this;
}

PartialFile::~PartialFile() { release(); }

void PartialFile::release() {
  if (file_ >= 0) ::close(std::exchange(file_, -1));
  folder_.reset();
}

bool PartialFile::still_at_its_name() const {
  struct stat named {};
  struct stat held {};
  return file_ >= 0 &&
         ::fstatat(folder_->fd.get(), partial_name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         ::fstat(file_, &held) == 0 && same_file(named, held);
}

Status PartialFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(file_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_failure_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status PartialFile::publish() {
  if (file_ < 0) return fail(os_error_text(EBADF));
  // Every writer of the name holds the lock first, so what stands there is what was hashed.
  const int folder = folder_->fd.get();
  const int renamed = ::renameat(folder, partial_name_.c_str(), folder, target_name_.c_str());
  const int error = errno;
  release();
  if (renamed != 0) return fail(os_error_text(error));
  return {};
}

void PartialFile::discard() {
  if (still_at_its_name()) ::unlinkat(folder_->fd.get(), partial_name_.c_str(), 0);
  release();
}

}  // namespace launcher::platform
