/*
 * A move-only owner of a file descriptor opened for writing, where -1 means that nothing is owned.
 * Creating truncates an existing file, writes follow one another, and close hands back the
 * system's error. The destructor closes too but drops that error, so a caller who needs it calls
 * close first.
 */
#include "platform/output_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/os_error.hpp"
#include "platform/file_system.hpp"

namespace launcher::platform {

Result<OutputFile> OutputFile::create(const std::string& path) {
  const int descriptor =
      ::open(native_path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) return fail(last_os_error_text());
  return OutputFile(descriptor);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

Status OutputFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    // write may take only part: after 3 of 10 bytes the remaining 7 go round again.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Status OutputFile::close() {
  // Given up before closing, so the destructor cannot close the same number twice; a second close
  // succeeds and does nothing.
  const int descriptor = std::exchange(descriptor_, -1);
  if (descriptor >= 0 && ::close(descriptor) != 0) return fail(last_os_error_text());
  return {};
}

}  // namespace launcher::platform
