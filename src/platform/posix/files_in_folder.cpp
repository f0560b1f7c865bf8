#include "platform/files_in_folder.hpp"

#include <fcntl.h>
#include <locale.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/os_error.hpp"
#include "core/path_join.hpp"
#include "core/utf8.hpp"
#include "platform/posix/file_descriptor.hpp"
#include "platform/write_behind.hpp"

namespace launcher::platform {

struct FolderHandle {
  posix::FileDescriptor fd;
};

// A folder that the creation of a partial file made: a subfolder by its parent and name, or the
// installation folder and its parents (no parent handle) by their paths.
struct MadeFolder {
  std::shared_ptr<FolderHandle> parent;
  std::string name;
  FileIdentity identity;
};

// Outermost first.
struct MadeFolders {
  std::vector<MadeFolder> folders;
};

namespace {

using posix::FileDescriptor;

// The longest name one folder entry may have (ext4, XFS, btrfs, tmpfs alike).
constexpr std::size_t kNameMax = NAME_MAX;
constexpr std::string_view kPartialSuffix = ".part";
// Attempts at a partial name whose entry keeps being replaced under us by other writers.
constexpr int kOpenAttempts = 8;
// Attempts at a private name that something else already uses.
constexpr int kPrivateNameAttempts = 4;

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

std::string not_regular_text(std::string_view what) {
  return std::string(what) + " is not a regular file";
}

FileIdentity identity_of(const struct stat& status) {
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

// --- letter case -------------------------------------------------------------------------------

// One code point of well-formed UTF-8 at `at`, or none for a byte that starts no such sequence.
std::optional<char32_t> decode_at(std::string_view text, std::size_t& at) {
  const auto byte = static_cast<unsigned char>(text[at]);
  const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
  if (at + length > text.size() || !is_valid_utf8(text.substr(at, length))) return std::nullopt;
  char32_t code = length == 1 ? byte : byte & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  }
  at += length;
  return code;
}

void encode(char32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The Unicode case tables; without them (no C.UTF-8 locale) only ASCII letters fold.
locale_t case_tables() {
  static const locale_t tables = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return tables;
}

char32_t fold_case(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code - 'A' + 'a' : code;
  const locale_t tables = case_tables();
  if (!tables) return code;
  // Upper, then lower: folds more spellings together than lower alone (the long s, the Kelvin
  // sign), and folding too much only keeps a file that could have gone.
  const auto upper = ::towupper_l(static_cast<wint_t>(code), tables);
  return static_cast<char32_t>(::towlower_l(upper, tables));
}

// --- folders -----------------------------------------------------------------------------------

Result<FileDescriptor> open_folder(const std::string& native) {
  FileDescriptor fd(
      ::open(native.empty() ? "." : native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return fail(os_failure_text());
  return fd;
}

// The installation folder with its missing parents, made through links: the player's own. Those
// made are added to `made`.
Status make_installation_folder(const std::string& folder, const std::string& native,
                                MadeFolders* made) {
  std::vector<std::string> missing;
  for (std::size_t at = native.find('/', 1);; at = native.find('/', at + 1)) {
    std::string prefix = native.substr(0, at);
    struct stat status {};
    if (!prefix.empty() && ::lstat(prefix.c_str(), &status) != 0 && errno == ENOENT) {
      missing.push_back(std::move(prefix));
    }
    if (at == std::string::npos) break;
  }
  if (auto created = create_folders(folder); !created) return created;
  if (!made) return {};
  for (std::string& path : missing) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      made->folders.push_back({nullptr, std::move(path), identity_of(status)});
    }
  }
  return {};
}

// From `start`, the folder of `count` names, each reached without following a link; with `made`,
// missing folders are made on the way and recorded there.
Result<std::shared_ptr<FolderHandle>> walk_folders(std::shared_ptr<FolderHandle> start,
                                                   const std::vector<std::string>& names,
                                                   std::size_t count, MadeFolders* made) {
  std::shared_ptr<FolderHandle> current = std::move(start);
  for (std::size_t i = 0; i < count; ++i) {
    const int from = current->fd.get();
    const char* name = names[i].c_str();
    bool made_here = false;
    for (int attempt = 0;; ++attempt) {
      FileDescriptor next(::openat(from, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (next) {
        auto opened = std::make_shared<FolderHandle>(std::move(next));
        struct stat status {};
        if (made_here && ::fstat(opened->fd.get(), &status) == 0) {
          made->folders.push_back({current, names[i], identity_of(status)});
        }
        current = std::move(opened);
        break;
      }
      const int error = errno;
      struct stat status {};
      if (::fstatat(from, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
        return fail(link_text(joined(names, i + 1)));
      }
      if (error != ENOENT || !made || attempt > 0) return fail(os_error_text(error));
      // Made by another writer at the same moment, it is not ours to remove.
      made_here = ::mkdirat(from, name, 0777) == 0;
      if (!made_here && errno != EEXIST) return fail(os_failure_text());
    }
  }
  return current;
}

// The folder that the key names below `root` now, no link followed; none when nothing is there.
std::optional<FileIdentity> folder_identity(const std::shared_ptr<FolderHandle>& root,
                                            const std::string& key) {
  std::shared_ptr<FolderHandle> folder = root;
  if (!key.empty()) {
    auto names = relative_names(key);
    if (!names) return std::nullopt;
    auto walked = walk_folders(root, *names, names->size(), /*made=*/nullptr);
    if (!walked) return std::nullopt;
    folder = std::move(*walked);
  }
  struct stat status {};
  if (::fstat(folder->fd.get(), &status) != 0) return std::nullopt;
  return identity_of(status);
}

// Removes, innermost first, the folders that are still the ones made and still empty.
void remove_made_folders(const MadeFolders& made) {
  for (auto it = made.folders.rbegin(); it != made.folders.rend(); ++it) {
    struct stat status {};
    if (it->parent) {
      const int parent = it->parent->fd.get();
      if (::fstatat(parent, it->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          identity_of(status) != it->identity ||
          ::unlinkat(parent, it->name.c_str(), AT_REMOVEDIR) != 0) {
        return;
      }
    } else if (::lstat(it->name.c_str(), &status) != 0 || identity_of(status) != it->identity ||
               ::rmdir(it->name.c_str()) != 0) {
      return;
    }
  }
}

// --- the file held ------------------------------------------------------------------------------

std::string hex(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// A name in the same folder that no partial file, no other launcher process and, in all
// likelihood, no listed file uses: a file held there is out of the way of every lookup by name,
// and what stands there already is never replaced. Two files held at once have two inode numbers.
std::string private_name(const FileIdentity& held, int salt) {
  std::string name = ".launcher-held-" + hex(held.inode, 16);
  if (salt > 0) name += "-" + std::to_string(salt);
  return name;
}

// Renames within one folder without replacing what stands at `to`. A file system that cannot
// promise that (FUSE drivers, NFS) is asked first, which is the best it allows.
int rename_without_replacing(int folder, const char* from, const char* to) {
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  struct stat status {};
  if (::fstatat(folder, to, &status, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::renameat(folder, from, folder, to);
}

enum class Settled { Done, Replaced };

// The one act on a file held: the file `held`, found at `name` in `folder`, goes to `destination`
// (a name in the same folder, replacing what stands there) or, without one, is removed. It is
// first moved to a private name and confirmed there to be the file held, so nothing else that
// takes `name` meanwhile is ever moved or removed; a file that is not the one held is put back.
Result<Settled> settle_held(int folder, const std::string& name, const FileIdentity& held,
                            const char* destination) {
  std::string aside = private_name(held, 0);
  for (int salt = 1; rename_without_replacing(folder, name.c_str(), aside.c_str()) != 0; ++salt) {
    if (errno == ENOENT) return Settled::Replaced;
    if (errno != EEXIST || salt == kPrivateNameAttempts) return fail(os_failure_text());
    aside = private_name(held, salt);
  }
  struct stat moved {};
  const bool is_held = ::fstatat(folder, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 &&
                       identity_of(moved) == held;
  int error = 0;
  if (is_held) {
    const int done = destination ? ::renameat(folder, aside.c_str(), folder, destination)
                                 : ::unlinkat(folder, aside.c_str(), 0);
    if (done == 0) return Settled::Done;
    error = errno;
  }
  (void)rename_without_replacing(folder, aside.c_str(), name.c_str());
  if (!is_held) return Settled::Replaced;
  return fail(os_error_text(error));
}

// --- partial names ------------------------------------------------------------------------------

// A name cut to at most `size` bytes, never inside a UTF-8 sequence.
std::string_view cut_name(std::string_view name, std::size_t size) {
  if (name.size() <= size) return name;
  while (size > 0 && (static_cast<unsigned char>(name[size]) & 0xC0) == 0x80) --size;
  return name.substr(0, size);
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
    const std::string tag = "~" + hex(name_hash(base, salt), 8) + std::string(kPartialSuffix);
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

// A file held open without following a link or blocking, with what the system says of it, or the
// error that kept it from being held. A regular file is opened for reading where it may be, so
// that its lock can be asked; anything else only as a place in the folder.
struct HeldFile {
  FileDescriptor fd;
  struct stat status {};
  int error = 0;
};

HeldFile hold(int parent, const char* name, mode_t seen_mode) {
  HeldFile held;
  if (S_ISREG(seen_mode)) {
    held.fd =
        FileDescriptor(::openat(parent, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!held.fd && (!S_ISREG(seen_mode) || errno == EACCES)) {
    held.fd = FileDescriptor(::openat(parent, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!held.fd || ::fstat(held.fd.get(), &held.status) != 0) held.error = errno;
  return held;
}

// Whether another writer holds the lock of a regular file held for reading.
bool locked_by_another(const HeldFile& held, int operation) {
  return S_ISREG(held.status.st_mode) && ::flock(held.fd.get(), operation | LOCK_NB) != 0 &&
         errno == EWOULDBLOCK;
}

}  // namespace

std::string file_key(std::string_view relative) {
  auto names = relative_names(relative);
  return names ? joined(*names, names->size()) : std::string(relative);
}

std::string folded_file_key(std::string_view relative) {
  const std::string key = file_key(relative);
  std::string folded;
  folded.reserve(key.size());
  for (std::size_t at = 0; at < key.size();) {
    if (auto code = decode_at(key, at)) {
      encode(fold_case(*code), folded);
    } else {
      folded += key[at++];
    }
  }
  return folded;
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

void ListedFolder::forget_open_folders() {
  root_.reset();
  parent_.reset();
  parent_key_.clear();
}

Result<std::shared_ptr<FolderHandle>> ListedFolder::parent_of(const std::vector<std::string>& names,
                                                              MadeFolders* made) {
  if (!root_) {
    auto native = native_path(folder_);
    if (!native) return std::unexpected(native.error());
    auto root = open_folder(*native);
    if (!root && made) {
      // The folder itself is the player's: made with its parents, through links, when missing.
      struct stat status {};
      if (::stat(native->empty() ? "." : native->c_str(), &status) != 0 && errno == ENOENT) {
        if (auto created = make_installation_folder(folder_, *native, made); !created) {
          return std::unexpected(created.error());
        }
        root = open_folder(*native);
      }
    }
    if (!root) return std::unexpected(root.error());
    root_ = std::make_shared<FolderHandle>(std::move(*root));
  }
  if (names.size() == 1) return root_;
  std::string key = joined(names, names.size() - 1);
  if (parent_ && key == parent_key_) return parent_;
  auto parent = walk_folders(root_, names, names.size() - 1, made);
  if (!parent) return std::unexpected(parent.error());
  parent_ = std::move(*parent);
  parent_key_ = std::move(key);
  return parent_;
}

void ListedFolder::remember(const std::string& key, const std::shared_ptr<FolderHandle>& folder) {
  struct stat status {};
  if (::fstat(folder->fd.get(), &status) != 0) return;
  // The first identity stays: a folder replaced during the run and written into again is caught.
  reached_.try_emplace(key, identity_of(status));
  file_systems_.try_emplace(static_cast<std::uint64_t>(status.st_dev), folder);
}

void ListedFolder::write_behind(const PartialFile& file, std::uint64_t bytes) {
  if (file.file_ < 0) return;
  // A descriptor of its own: the partial file's goes with its publish.
  const int own = ::fcntl(file.file_, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return;
  if (!write_behind_) write_behind_ = std::make_unique<WriteBehind>();
  write_behind_->add(own, bytes);
}

void ListedFolder::will_publish(const PartialFile& file) {
  if (!file.folder_) return;
  const std::string& relative = file.partial_relative_;
  const std::size_t slash = relative.rfind('/');
  remember(slash == std::string::npos ? std::string() : relative.substr(0, slash), file.folder_);
  write_behind(file);
}

void ListedFolder::open_now() {
  if (root_) return;
  auto native = native_path(folder_);
  if (!native) return;
  auto root = open_folder(*native);
  if (!root) return;  // made and reached later, by the first download
  root_ = std::make_shared<FolderHandle>(std::move(*root));
  remember("", root_);
}

Status ListedFolder::flush_and_confirm() {
  // One flush of each file system costs far less than one per file, and it also covers files found
  // in place that another download wrote moments ago.
  for (const auto& [device, folder] : file_systems_) {
    if (::syncfs(folder->fd.get()) != 0) {
      return fail("The files written below " + folder_ +
                  " did not reach the disk: " + os_failure_text());
    }
  }
  if (reached_.empty()) return {};
  // Walked again from the text, as the next command will find them.
  std::shared_ptr<FolderHandle> root;
  if (auto native = native_path(folder_)) {
    if (auto opened = open_folder(*native))
      root = std::make_shared<FolderHandle>(std::move(*opened));
  }
  for (const auto& [key, identity] : reached_) {
    if (!root || folder_identity(root, key) != identity) {
      const std::string shown = key.empty() ? folder_ : join_path(folder_, key);
      return fail("The folder " + shown +
                  " was moved or replaced while the launcher was working in it");
    }
  }
  return {};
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
  auto entry = find_listed(relative, [&](const auto& names) { return parent_of(names, nullptr); });
  if (!entry) return std::unexpected(entry.error());
  const mode_t mode = entry->status.st_mode;
  ListedFileInfo info;
  info.kind = S_ISREG(mode)   ? ListedKind::RegularFile
              : S_ISDIR(mode) ? ListedKind::Folder
                              : ListedKind::Other;
  info.size = static_cast<std::uint64_t>(entry->status.st_size);
  info.identity = identity_of(entry->status);
  return info;
}

Result<InputFile> ListedFolder::open(std::string_view relative) {
  auto entry = find_listed(relative, [&](const auto& names) { return parent_of(names, nullptr); });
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

Status ListedFolder::remove(std::string_view relative,
                            const std::function<bool(const FileIdentity&)>& keep) {
  auto entry = find_listed(relative, [&](const auto& names) { return parent_of(names, nullptr); });
  if (!entry) return std::unexpected(entry.error());
  if (S_ISDIR(entry->status.st_mode)) return fail(os_error_text(EISDIR));
  const HeldFile held = hold(entry->parent, entry->name.c_str(), entry->status.st_mode);
  if (held.error != 0) return fail(os_error_text(held.error));
  if (S_ISDIR(held.status.st_mode)) return fail(os_error_text(EISDIR));
  // A locked file is the partial file of a download in progress, which is no listed file.
  if (locked_by_another(held, LOCK_SH)) return fail(os_error_text(EBUSY));
  const FileIdentity identity = identity_of(held.status);
  if (keep && keep(identity)) return fail(std::string(relative) + " is a file to keep");
  // POSIX removal ignores the file's own write permission, so a read-only file needs nothing more.
  auto settled = settle_held(entry->parent, entry->name, identity, nullptr);
  if (!settled) return std::unexpected(settled.error());
  if (*settled == Settled::Replaced) return fail(std::string(relative) + " was replaced meanwhile");
  return {};
}

Result<PartialClaim> ListedFolder::create_partial(
    std::string_view relative, const std::function<bool(std::string_view key)>& is_listed) {
  auto names = relative_names(relative);
  if (!names) return std::unexpected(names.error());
  auto made = std::make_unique<MadeFolders>();
  // Whatever fails before the partial file exists leaves no folder made for it.
  const auto failed = [&](std::string text) -> Result<PartialClaim> {
    remove_made_folders(*made);
    return fail(std::move(text));
  };
  auto folder = parent_of(*names, made.get());
  if (!folder) return failed(folder.error().message);
  const std::string parent_key = joined(*names, names->size() - 1);
  auto partial_name = partial_name_for(parent_key, names->back(), is_listed);
  if (!partial_name) return failed(partial_name.error().message);
  const char* name = partial_name->c_str();
  std::string partial_relative =
      parent_key.empty() ? *partial_name : parent_key + "/" + *partial_name;

  bool looked_again = false;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    const int parent = (*folder)->fd.get();
    FileDescriptor file(
        ::openat(parent, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file) {
      struct stat created {};
      if (::fstat(file.get(), &created) != 0) return failed(os_failure_text());
      // Until the lock is taken, another writer may take this file for a stale one and remove it:
      // the name is asked again once it is held. A file system without locks still gets its
      // downloads.
      if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) continue;
      struct stat named {};
      if (::fstatat(parent, name, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
          identity_of(named) != identity_of(created)) {
        continue;
      }
      if (made->folders.empty()) made.reset();
      return PartialClaim(PartialFile(std::move(*folder), file.release(), identity_of(created),
                                      std::move(*partial_name), names->back(),
                                      std::move(partial_relative), std::move(made)));
    }
    if (errno == ENOENT && !looked_again) {
      // The folder went since it was opened (an empty one that another download made and took
      // away again): look it up anew, once.
      looked_again = true;
      forget_open_folders();
      folder = parent_of(*names, made.get());
      if (!folder) return failed(folder.error().message);
      continue;
    }
    if (errno != EEXIST) return failed(os_failure_text());

    // Something stands at the name: a stale partial file, another writer's, or anything else.
    struct stat seen {};
    if (::fstatat(parent, name, &seen, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return failed(os_failure_text());
    }
    if (S_ISDIR(seen.st_mode)) return failed(os_error_text(EISDIR));
    const HeldFile held = hold(parent, name, seen.st_mode);
    if (held.error == ENOENT || held.error == ELOOP) continue;  // gone, or swapped for a link
    if (held.error != 0) return failed(os_error_text(held.error));
    if (S_ISDIR(held.status.st_mode)) return failed(os_error_text(EISDIR));
    if (locked_by_another(held, LOCK_EX)) {
      remove_made_folders(*made);
      return PartialClaim(
          PartialInUse{identity_of(held.status), static_cast<std::uint64_t>(held.status.st_size)});
    }
    // Not written by anyone now: a link, a pipe, a hard link to some other file or what an
    // interrupted download left. It goes; nothing of it is ever opened for writing.
    auto settled = settle_held(parent, *partial_name, identity_of(held.status), nullptr);
    if (!settled) return failed(settled.error().message);
  }
  return failed("the partial file " + partial_relative + " keeps being replaced");
}

PartialFile::PartialFile(std::shared_ptr<FolderHandle> folder, int file, FileIdentity identity,
                         std::string partial_name, std::string target_name,
                         std::string partial_relative, std::unique_ptr<MadeFolders> made)
    : folder_(std::move(folder)),
      file_(file),
      identity_(identity),
      partial_name_(std::move(partial_name)),
      target_name_(std::move(target_name)),
      partial_relative_(std::move(partial_relative)),
      made_(std::move(made)) {}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : folder_(std::move(other.folder_)),
      file_(std::exchange(other.file_, -1)),
      identity_(other.identity_),
      written_(other.written_),
      partial_name_(std::move(other.partial_name_)),
      target_name_(std::move(other.target_name_)),
      partial_relative_(std::move(other.partial_relative_)),
      made_(std::move(other.made_)) {}

PartialFile& PartialFile::operator=(PartialFile&& other) noexcept {
  if (this != &other) {
    let_go();
    folder_ = std::move(other.folder_);
    file_ = std::exchange(other.file_, -1);
    identity_ = other.identity_;
    written_ = other.written_;
    partial_name_ = std::move(other.partial_name_);
    target_name_ = std::move(other.target_name_);
    partial_relative_ = std::move(other.partial_relative_);
    made_ = std::move(other.made_);
  }
  return *this;
}

PartialFile::~PartialFile() { let_go(); }

void PartialFile::let_go() {
  // An empty partial file holds nothing worth keeping: a transfer that ends before its first byte
  // leaves nothing it made.
  if (file_ >= 0 && !written_) {
    discard();
  } else {
    release();
  }
}

void PartialFile::release() {
  if (file_ >= 0) ::close(std::exchange(file_, -1));
  folder_.reset();
  made_.reset();
}

Status PartialFile::write(std::string_view bytes) {
  written_ = written_ || !bytes.empty();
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
  auto settled = settle_held(folder_->fd.get(), partial_name_, identity_, target_name_.c_str());
  // Published or not, the file is let go: a partial file that stays is the next download's.
  release();
  if (!settled) return std::unexpected(settled.error());
  if (*settled == Settled::Replaced) {
    return fail("the partial file " + partial_relative_ + " was replaced by another file");
  }
  return {};
}

void PartialFile::discard() {
  if (file_ >= 0) {
    auto settled = settle_held(folder_->fd.get(), partial_name_, identity_, nullptr);
    if (settled && *settled == Settled::Done && made_) remove_made_folders(*made_);
  }
  release();
}

}  // namespace launcher::platform
