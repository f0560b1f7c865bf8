#pragma once
// File operations on the launcher's path texts. A text is mapped to the system's path first: on
// POSIX a backslash separates names as it does on Windows, and a leading "~/" stands for the home
// folder. Failures carry the system's text, "No such file or directory (os error 2)".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace launcher::platform {

// The system's path for a launcher path text; a text holding a NUL character is refused.
Result<std::string> native_path(std::string_view path);

struct FileInfo {
  bool is_folder = false;
  bool is_regular = false;  // neither a folder nor a pipe, device or socket
  std::uint64_t size = 0;
};

// What the system tells about a path (links followed); fails when the path cannot be queried.
Result<FileInfo> file_info(std::string_view path);

// Creates a folder with every missing parent; an existing folder is fine.
Status create_folders(std::string_view path);

// The whole content of a regular file; a pipe or a device fails at once instead of blocking. A
// file of more than `most_bytes` fails with "PATH is larger than N bytes" before anything is
// allocated for it, also one that grows while it is read.
Result<std::string> read_file(std::string_view path, std::size_t most_bytes);

// Puts `content` in place of the file's whole content (see `replace_file`): a reader or a crash
// sees the old content or the new one, never a part.
Status replace_file_content(std::string_view path, std::string_view content);

// Calls `visit` with each entry's name in the order the system lists them ("." and ".." left out)
// until it returns true. Fails when the folder cannot be listed or an entry cannot be read.
Status visit_folder(std::string_view path, const std::function<bool(std::string_view name)>& visit);

class ListedFolder;

// A regular file opened for reading, closed when the object goes. Opening a pipe or a device fails
// at once instead of blocking.
class InputFile {
 public:
  static Result<InputFile> open(std::string_view path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Fills the front of `buffer`; 0 at the end of the file.
  Result<std::size_t> read(std::span<char> buffer);

 private:
  friend class ListedFolder;
  explicit InputFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;  // the system's handle, -1 when closed
};

}  // namespace launcher::platform
