#pragma once
// How the game operations fill and send "download-progress" records. Arithmetic is done in 32-bit
// floating point, as the page has always received it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/progress_sink.hpp"
#include "core/records/download_progress.hpp"

namespace launcher {

// done ÷ total × 100 in 32-bit floats; 0 when total is 0; not clamped.
float progress_percent(std::uint64_t done, std::uint64_t total);

// Sends one "downloading" report: the percent follows `downloaded`, the speed (MiB per second) the
// bytes really received since `start`.
void report_download_progress(ProgressSink& sink, std::uint64_t downloaded, std::uint64_t total,
                              const std::atomic<std::uint64_t>& received,
                              std::chrono::steady_clock::time_point start, std::string_view package,
                              std::string_view file);

// Sends a finished record; emission never fails the caller.
void emit_progress(ProgressSink& sink, const DownloadProgress& progress);

// The status of the report sent once the game has started.
std::string launched_status();

}  // namespace launcher
