/*
 * Keeps the secret key in a private file, for callers that name a folder, usually the one
 * key_file_folder picks. Loading opens the file, checks owner, mode and size on the open
 * descriptor, then reads the bytes. Load-or-create first prepares the folder, since both opening
 * and creating rely on it, and makes a key only when the file is absent. An existing file that
 * fails a check gives an error and is not replaced.
 */
#include "platform/posix/key_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/os_error.hpp"
#include "platform/posix/file_io.hpp"

namespace launcher::platform::posix {
namespace {

constexpr char kKeyFileName[] = "token.key";

bool is_absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string key_path(const std::string& folder) { return folder + "/" + kKeyFileName; }

// Creates missing folders with 0700, as the XDG rule asks, and makes sure the last one is the
// user's own and closed to everybody else.
Status make_private_folder(const std::string& folder) {
  // The search starts at 1 to skip the root slash: "/home/a/.config" gives "/home", "/home/a", and
  // at npos the whole path, after which the loop ends.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      // Saved because stat may overwrite errno. A refused mkdir is no failure when the folder is
      // already there, as with a parent on a read-only file system.
      const int error = errno;
      struct stat existing {};
      if (::stat(part.c_str(), &existing) != 0 || !S_ISDIR(existing.st_mode)) {
        return fail(os_error_text(error));
      }
    }
    if (end == std::string::npos) break;
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return fail(last_os_error_text());
  // mkdir also reports EEXIST for a plain file, so the type is checked here.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail("the key folder " + folder + " is not a folder of the user's own");
  }
  // A mode of 0755 leaves 055 under this mask, so the folder is narrowed to 0700.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    return fail(last_os_error_text());
  }
  return {};
}

// An empty result: there is no such file.
Result<std::optional<FileDescriptor>> open_existing(const std::string& path) {
  // With O_NOFOLLOW a symbolic link under the key's name fails to open, and that counts as an
  // error, not as a missing file.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file) return std::optional<FileDescriptor>(std::move(file));
  if (errno == ENOENT) return std::optional<FileDescriptor>();
  return fail(last_os_error_text());
}

Result<SecretKey> read_key(const FileDescriptor& file, const std::string& path) {
  struct stat info {};
  // Asking the descriptor, not the path, ties the checks to the very file that is read below, even
  // if the name is replaced meanwhile.
  if (::fstat(file.get(), &info) != 0) return fail(last_os_error_text());
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return fail("the key file " + path + " is not private to the user");
  }
  if (info.st_size != static_cast<off_t>(SecretKey::size())) {
    return fail("the key file " + path + " is damaged");
  }
  SecretKey key;
  std::size_t done = 0;
  while (done < key.size()) {
    // Short reads go on from the offset reached; an end before the full size means the file shrank
    // after fstat.
    const ssize_t got =
        ::pread(file.get(), key.data() + done, key.size() - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(last_os_error_text());
    if (got == 0) return fail("the key file " + path + " is damaged");
    done += static_cast<std::size_t>(got);
  }
  return key;
}

// Writes a new key beside the final name and links it into place, so that a second launcher
// doing the same at once either wins or reads the winner's complete file.
Result<SecretKey> create_key_file(const std::string& path) {
  auto key = random_secret_key();
  if (!key) return key;
  auto temporary = temporary_sibling(path);
  if (!temporary) return std::unexpected(temporary.error());
  auto file = create_exclusive(*temporary, 0600);
  if (!file) return std::unexpected(file.error());

  const std::string_view content(reinterpret_cast<const char*>(key->data()), key->size());
  // Sets exactly 0600, whatever the umask took away at creation.
  Status written = ::fchmod(file->get(), 0600) == 0 ? Status() : fail(last_os_error_text());
  if (written) written = write_all_and_sync(*file, content);
  if (written && !file->close()) written = fail(last_os_error_text());
  // link fails with EEXIST where rename would replace the other launcher's key. It runs only once
  // the content is written, synced and closed.
  const bool linked = written && ::link(temporary->c_str(), path.c_str()) == 0;
  // Kept before unlink can change errno; it has meaning only when link was tried and failed.
  const int link_error = errno;
  ::unlink(temporary->c_str());
  if (!written) return std::unexpected(written.error());
  if (linked) {
    sync_folder_of(path);
    return key;
  }
  if (link_error != EEXIST) return fail(os_error_text(link_error));
  // Another launcher was first: the key made here is dropped and the winner's file passes the same
  // checks as any other.
  return load_key_file(path.substr(0, path.rfind('/')));
}

}  // namespace

Result<std::string> key_file_folder() {
  // An unset, empty or relative value falls through to HOME.
  if (const char* config_home = std::getenv("XDG_CONFIG_HOME"); is_absolute(config_home)) {
    return std::string(config_home) + "/TallGrove";
  }
  if (const char* home = std::getenv("HOME"); is_absolute(home)) {
    std::string folder(home);
    if (!folder.ends_with('/')) folder += '/';
    return folder + ".config/TallGrove";
  }
  return fail("Failed to get config directory");
}

Result<SecretKey> load_key_file(const std::string& folder) {
  const std::string path = key_path(folder);
  auto file = open_existing(path);
  if (!file) return std::unexpected(file.error());
  if (!*file) return fail("the key file " + path + " does not exist");
  return read_key(**file, path);
}

Result<SecretKey> load_or_create_key_file(const std::string& folder) {
  if (auto made = make_private_folder(folder); !made) return std::unexpected(made.error());
  const std::string path = key_path(folder);
  // Three outcomes: an error stops here, an open file is read, and an empty optional leads to
  // creation.
  auto file = open_existing(path);
  if (!file) return std::unexpected(file.error());
  if (*file) return read_key(**file, path);
  return create_key_file(path);
}

}  // namespace launcher::platform::posix
