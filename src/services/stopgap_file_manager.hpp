#pragma once
// Stand-ins for file-manager and progress operations the download manager calls, under the names
// the file manager gives them; removed when the file manager is merged.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress_sink.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::file_manager {

// The Windows rule as text: a backslash between the two unless the folder is empty, ends in a
// separator or is a drive alone.
std::string join_path(std::string_view folder, std::string_view relative);

Result<std::string> file_sha256(const std::string& path);
std::optional<ManifestData> load_manifest(const std::string& folder, const std::string& build_type);
Status save_manifest(const std::string& folder, const std::string& build_type,
                     const ManifestData& manifest);
void delete_files(const std::string& folder, const std::vector<std::string>& paths);

}  // namespace launcher::file_manager

namespace launcher::game_service {

std::string target_install_dir(std::string_view install_path, std::string_view target);
Result<ManifestData> fetch_manifest(const ServiceConfig& config, const std::string& url);

}  // namespace launcher::game_service

namespace launcher {

struct PackageUpdate {
  std::string build_type;
  bool is_fresh_install = false;
  std::vector<std::string> new_files;
  std::vector<std::string> changed_files;
  std::vector<std::string> deleted_files;
  std::uint64_t download_size = 0;
  float change_ratio = 0.0f;
};

PackageUpdate diff_manifests(const std::optional<ManifestData>& local, const ManifestData& remote);
PackageUpdate plan_package_update(const std::string& folder, const ManifestData& remote,
                                  PackageUpdate update, std::uint64_t scanned_start,
                                  std::uint64_t total, ProgressSink& window);

void report_download_progress(ProgressSink& window, std::uint64_t downloaded, std::uint64_t total,
                              const std::atomic<std::uint64_t>& received,
                              std::chrono::steady_clock::time_point start, std::string_view package,
                              std::string_view file);

}  // namespace launcher
