#include "services/integrity_check.hpp"

#include "core/path_join.hpp"
#include "core/digest/sha256.hpp"
#include "platform/files.hpp"
#include "services/file_manager.hpp"
#include "services/progress.hpp"

namespace launcher::game_service {
namespace {

constexpr std::uint64_t kEntriesPerReport = 25;

DownloadProgress verifying(std::uint64_t scanned, std::uint64_t total,
                           std::optional<std::string> file, float percent) {
  DownloadProgress progress;
  progress.downloaded_bytes = scanned;
  progress.total_bytes = total;
  progress.progress_percent = percent;
  progress.current_file = std::move(file);
  progress.status = "verifying";
  return progress;
}

bool entry_is_correct(const std::string& target, const ManifestFile& entry, bool full) {
  if (full) {
    auto digest = file_manager::file_sha256(target);
    return digest && same_digest(*digest, entry.sha256);
  }
  // A folder in the file's place is not the file, whatever length the system gives it.
  auto info = platform::file_info(target);
  return info && !info->is_folder && info->size == entry.size;
}

}  // namespace

std::vector<std::string> check_integrity(std::string_view folder, const ManifestData& manifest,
                                         bool full, std::uint64_t scanned_start,
                                         std::uint64_t total, ProgressSink& window) {
  std::vector<std::string> failed;
  std::uint64_t scanned = scanned_start;
  std::uint64_t examined = 0;
  for (const ManifestFile& entry : manifest.files) {
    if (examined % kEntriesPerReport == 0) {
      emit_progress(window,
                    verifying(scanned, total, entry.path, progress_percent(scanned, total)));
    }
    if (!entry_is_correct(join_path(folder, entry.path), entry, full)) {
      failed.push_back(entry.path);
    }
    scanned += entry.size;
    ++examined;
  }
  const float closing_percent = total == 0 ? 100.0f : progress_percent(scanned, total);
  emit_progress(window, verifying(scanned, total, std::nullopt, closing_percent));
  return failed;
}

}  // namespace launcher::game_service
