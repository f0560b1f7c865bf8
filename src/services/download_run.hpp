#pragma once
// What one download run shares with its file transfers: counters, the completed list, the first
// failure. Everything runs on the run's one thread; the counters stay atomic as progress reads
// them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/client.hpp"
#include "core/progress_sink.hpp"
#include "core/result.hpp"
#include "services/file_manager.hpp"

namespace launcher::download_manager {

struct DownloadRun {
  ProgressSink& window;
  std::string ca_bundle;  // every easy handle points into it
  std::string base_url;   // without trailing "/"
  const std::string& folder;
  const file_manager::ListedFiles& listed;
  platform::ListedFolder& disk;  // the folder, as every file of the run reaches it
  std::string_view package;
  std::uint64_t total = 0;
  std::chrono::milliseconds read_timeout;
  http::Options http{};  // the low-speed limit every transfer gets

  std::atomic<std::uint64_t> downloaded{0};
  std::atomic<std::uint64_t> received{0};
  std::chrono::steady_clock::time_point start{};

  std::mutex completed_mutex{};
  std::vector<std::string> completed{};
  std::optional<Error> failure{};  // the first one ends the run

  void record_completed_file(const std::string& path) {
    std::lock_guard lock(completed_mutex);
    completed.push_back(path);
  }
  void fail(std::string text) {
    if (!failure) failure = Error{std::move(text)};
  }
  void report(std::uint64_t downloaded_now, std::string_view file);
};

}  // namespace launcher::download_manager
