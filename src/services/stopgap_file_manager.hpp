#pragma once
// Stand-ins for file-manager and progress operations the download manager calls, under the names
// the file manager gives them; removed when the file manager is merged.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/progress_sink.hpp"
#include "core/result.hpp"

namespace launcher::file_manager {

// The Windows rule as text: a backslash between the two unless the folder is empty, ends in a
// separator or is a drive alone.
std::string join_path(std::string_view folder, std::string_view relative);

Result<std::string> file_sha256(const std::string& path);

}  // namespace launcher::file_manager

namespace launcher {

void report_download_progress(ProgressSink& window, std::uint64_t downloaded, std::uint64_t total,
                              const std::atomic<std::uint64_t>& received,
                              std::chrono::steady_clock::time_point start, std::string_view package,
                              std::string_view file);

}  // namespace launcher
