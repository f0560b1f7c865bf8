/*
 * Fills progress records and hands them to the caller's sink at once; no state is kept between
 * calls, so each download report works out its percent and speed afresh from the arguments and the
 * steady clock.
 */
#include "services/progress.hpp"

namespace launcher {

float progress_percent(std::uint64_t done, std::uint64_t total) {
  // Without this, 0 of 0 would divide to NaN.
  if (total == 0) return 0.0f;
  return static_cast<float>(done) / static_cast<float>(total) * 100.0f;
}

void report_download_progress(ProgressSink& sink, std::uint64_t downloaded, std::uint64_t total,
                              const std::atomic<std::uint64_t>& received,
                              std::chrono::steady_clock::time_point start, std::string_view package,
                              std::string_view file) {
  const auto elapsed_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  // 2,500,000,000 ns becomes 2 + 0.5 = 2.5 seconds.
  const float elapsed = static_cast<float>(elapsed_ns / 1'000'000'000) +
                        static_cast<float>(elapsed_ns % 1'000'000'000) / 1e9f;
  const float received_bytes = static_cast<float>(received.load());
  constexpr float kBytesPerMebibyte = 1.0f / 1048576.0f;

  DownloadProgress progress;
  progress.downloaded_bytes = downloaded;
  progress.total_bytes = total;
  progress.progress_percent = progress_percent(downloaded, total);
  // 5,242,880 bytes received in 2.5 s give 5 / 2.5 = 2; no elapsed time gives 0 instead of a
  // division by zero.
  progress.speed_mbps = elapsed > 0.0f ? received_bytes * kBytesPerMebibyte / elapsed : 0.0f;
  progress.current_package = std::string(package);
  progress.current_file = std::string(file);
  progress.status = "downloading";
  sink.emit(progress);
}

void emit_progress(ProgressSink& sink, const DownloadProgress& progress) { sink.emit(progress); }

std::string launched_status() { return "launched"; }

}  // namespace launcher
