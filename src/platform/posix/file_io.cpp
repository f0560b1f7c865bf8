/*
 * The steps of a crash-resistant file write: pick an unused name beside the target, create it
 * exclusively, write and sync it, then sync the folder once the caller has put the file in place.
 */
#include "platform/posix/file_io.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

#include "core/os_error.hpp"

namespace launcher::platform::posix {

Result<std::string> temporary_sibling(const std::string& path) {
  std::array<unsigned char, 8> random{};
  if (getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    return fail(last_os_error_text());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  static constexpr std::size_t kTagSize = 5 + 2 * 8;  // ".tmp-" and the digits
  // The temporary name must fit wherever the final name fits: a long name gives up its end,
  // never inside a UTF-8 sequence.
  const std::size_t name_start = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  std::size_t keep = path.size();
  if (path.size() - name_start + kTagSize > NAME_MAX) {
    // With a NAME_MAX of 255, 234 bytes of the name stay beside the 21-byte suffix. `path[keep]`
    // is the first byte dropped; while it is a UTF-8 continuation byte the cut moves back, so a
    // split character goes whole.
    keep = name_start + (NAME_MAX - kTagSize);
    while (keep > name_start && (static_cast<unsigned char>(path[keep]) & 0xC0) == 0x80) --keep;
  }
  std::string name = path.substr(0, keep) + ".tmp-";
  for (const unsigned char byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0xF];
  }
  return name;
}

Result<FileDescriptor> create_exclusive(const std::string& path, unsigned mode) {
  // O_EXCL makes an existing name, even a dangling link, an error instead of a file to overwrite.
  FileDescriptor file(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!file) return fail(last_os_error_text());
  return file;
}

Status write_all_and_sync(const FileDescriptor& file, std::string_view content) {
  // One write may take only part of the content, so the loop goes on with the rest; a signal
  // before any byte just repeats the call.
  while (!content.empty()) {
    const ssize_t written = ::write(file.get(), content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  if (::fsync(file.get()) != 0) return fail(last_os_error_text());
  return {};
}

// Best effort: a failure is not reported. "/a" syncs "/", and a bare name syncs the current
// folder.
void sync_folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  FileDescriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle) ::fsync(handle.get());
}

}  // namespace launcher::platform::posix
