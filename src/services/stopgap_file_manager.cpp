#include "services/stopgap_file_manager.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/digest/sha256.hpp"
#include "core/os_error.hpp"
#include "platform/file_system.hpp"

namespace launcher::file_manager {

std::string join_path(std::string_view folder, std::string_view relative) {
  const bool is_drive = folder.size() == 2 && folder[1] == ':';
  std::string joined(folder);
  if (!folder.empty() && !folder.ends_with('/') && !folder.ends_with('\\') && !is_drive) {
    joined += '\\';
  }
  joined += relative;
  return joined;
}

Result<std::string> file_sha256(const std::string& path) {
  const int descriptor = ::open(platform::native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return fail(last_os_error_text());
  Sha256 digest;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      const int error = errno;
      ::close(descriptor);
      return fail(os_error_text(error));
    }
    if (count == 0) break;
    digest.update(std::string_view(buffer, static_cast<std::size_t>(count)));
  }
  ::close(descriptor);
  return digest.finish_hex();
}

}  // namespace launcher::file_manager

namespace launcher {

void report_download_progress(ProgressSink& window, std::uint64_t downloaded, std::uint64_t total,
                              const std::atomic<std::uint64_t>& received,
                              std::chrono::steady_clock::time_point start, std::string_view package,
                              std::string_view file) {
  const auto elapsed = std::chrono::duration<float>(std::chrono::steady_clock::now() - start);
  const float received_bytes = static_cast<float>(received.load());
  DownloadProgress progress;
  progress.downloaded_bytes = downloaded;
  progress.total_bytes = total;
  progress.speed_mbps =
      elapsed.count() > 0.0f ? received_bytes * (1.0f / 1048576.0f) / elapsed.count() : 0.0f;
  progress.progress_percent =
      total != 0 ? static_cast<float>(downloaded) / static_cast<float>(total) * 100.0f : 0.0f;
  progress.current_package = std::string(package);
  progress.current_file = std::string(file);
  progress.status = "downloading";
  window.emit(progress);
}

}  // namespace launcher
