#include "services/integrity_check.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "core/digest/sha256.hpp"
#include "platform/files_in_folder.hpp"
#include "services/download_manager.hpp"
#include "services/file_manager.hpp"
#include "services/game_install.hpp"
#include "services/game_service.hpp"
#include "services/ordered_checks.hpp"
#include "services/progress.hpp"
#include "services/target.hpp"
#include "services/update_plan.hpp"

namespace launcher::game_service {
namespace {

constexpr std::uint64_t kEntriesPerReport = 25;
// A length query costs a microsecond or two: a thread pays for itself over a few hundred.
constexpr std::size_t kLengthQueriesPerThread = 256;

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

bool entry_is_correct(platform::ListedFolder& folder, const ManifestFile& entry, bool full) {
  if (full) {
    auto digest = file_manager::file_sha256(folder, entry.path);
    return digest && same_digest(*digest, entry.sha256);
  }
  // Only a regular file can be the listed one: a folder, a link or a pipe is not, whatever length
  // the system gives it.
  auto info = folder.info(entry.path);
  return info && info->kind == platform::ListedKind::RegularFile && info->size == entry.size;
}

// The build type comes from the server: control characters would steer the player's terminal.
std::string printable(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

void announce_repair(std::size_t failed_count, std::string_view build_type) {
  const std::string line = "[integrity] " + std::to_string(failed_count) +
                           " broken/missing files in " + printable(build_type) +
                           " \u2014 repairing\n";
  // One write, so the line never interleaves with other output of the program.
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

std::vector<std::string> no_longer_listed(std::string_view folder, std::string_view build_type,
                                          const ManifestData& remote) {
  const auto cached = file_manager::load_manifest(folder, build_type);
  if (!cached) return {};
  return removed_paths(index_manifest_files(cached->files), index_manifest_files(remote.files));
}

struct PackageToCheck {
  const PackageInfo* package;
  ManifestData manifest;
};

}  // namespace

std::vector<std::string> check_integrity(std::string_view folder, const ManifestData& manifest,
                                         bool full, std::uint64_t scanned_start,
                                         std::uint64_t total, ProgressSink& window) {
  const std::vector<ManifestFile>& entries = manifest.files;
  // The files are examined ahead on several threads; the reports and the failed list still follow
  // the entries one by one.
  const std::size_t threads =
      checking_threads(full ? entries.size() : entries.size() / kLengthQueriesPerThread);
  // A folder handle keeps its last subfolder open for one thread at a time: one per worker.
  std::vector<std::unique_ptr<platform::ListedFolder>> disks;
  for (std::size_t worker = 0; worker < std::max<std::size_t>(threads, 1); ++worker) {
    disks.push_back(std::make_unique<platform::ListedFolder>(folder));
  }
  OrderedChecks checks(entries.size(), threads, [&](std::size_t index, std::size_t worker) {
    return entry_is_correct(*disks[worker], entries[index], full);
  });
  std::vector<std::string> failed;
  std::uint64_t scanned = scanned_start;
  for (std::size_t examined = 0; examined < entries.size(); ++examined) {
    const ManifestFile& entry = entries[examined];
    if (examined % kEntriesPerReport == 0) {
      emit_progress(window,
                    verifying(scanned, total, entry.path, progress_percent(scanned, total)));
    }
    if (!checks.verdict(examined)) failed.push_back(entry.path);
    scanned = add_listed_size(scanned, entry.size);
  }
  const float closing_percent = total == 0 ? 100.0f : progress_percent(scanned, total);
  emit_progress(window, verifying(scanned, total, std::nullopt, closing_percent));
  return failed;
}

Result<bool> check_and_repair(const ServiceConfig& config, std::string_view folder,
                              const GameVersion& version, bool full, ProgressSink& window,
                              const std::function<bool()>& manifests_cancelled) {
  std::vector<PackageToCheck> packages;
  ManifestBudget budget;
  for (const PackageInfo& package : version.packages) {
    auto manifest = fetch_manifest(config, package.manifest_url, budget, manifests_cancelled);
    if (!manifest) return std::unexpected(manifest.error());
    packages.push_back({&package, std::move(*manifest)});
  }

  std::uint64_t total = 0;
  for (const PackageToCheck& checked : packages) {
    total = add_listed_size(total, checked.manifest.total_size);
  }
  // Manifests that contradict themselves, or claim a cached manifest's name, leave no installation
  // to vouch for; what they list also guards a repair's partial names and deletions.
  file_manager::ListedFiles listed;
  for (const PackageToCheck& checked : packages) {
    if (auto added = listed.add(checked.package->build_type, checked.manifest); !added) {
      return std::unexpected(added.error());
    }
  }

  // The folder as the check finds it: a repair's cached manifest must land beside the files.
  platform::ListedFolder disk(folder);
  disk.open_now();
  std::uint64_t scanned_start = 0;
  bool repaired = false;
  for (const PackageToCheck& checked : packages) {
    const std::vector<std::string> failed =
        check_integrity(folder, checked.manifest, full, scanned_start, total, window);
    scanned_start = add_listed_size(scanned_start, checked.manifest.total_size);
    if (failed.empty()) continue;

    repaired = true;
    const std::string& build_type = checked.package->build_type;
    announce_repair(failed.size(), build_type);
    const std::vector<ManifestFile> files = select_manifest_files(checked.manifest, failed);
    std::uint64_t repair_total = 0;
    for (const ManifestFile& file : files) repair_total = add_listed_size(repair_total, file.size);

    download_manager::download_cancelled.exchange(false);
    auto outcome = download_manager::download_files(window, config, version.objects_base_url, files,
                                                    disk, build_type, 0, repair_total, listed);
    if (!outcome) return std::unexpected(outcome.error());
    if (std::holds_alternative<download_manager::Interrupted>(*outcome) ||
        download_manager::download_cancelled.load()) {
      return fail("Repair download cancelled");
    }
    // The package is complete now, as after an install: what its previous cached manifest listed
    // and the new one does not (kept there by an interrupted update) goes as well.
    if (auto saved = file_manager::cache_completed_manifest(
            disk, build_type, checked.manifest,
            no_longer_listed(folder, build_type, checked.manifest), listed);
        !saved) {
      return std::unexpected(saved.error());
    }
  }
  return repaired;
}

Status verify_files(const ServiceConfig& config, ProgressSink& window,
                    std::string_view install_path, const std::optional<std::string>& target) {
  const std::string folder = target_install_dir(install_path, normalize_target(target));
  // One cancel ends whichever wait it finds, the catalogue's or a manifest's.
  const std::function<bool()> cancelled = cancel_from_now_on();
  auto version = get_version(config, target, cancelled);
  if (!version) return std::unexpected(version.error());
  if (!version->available || version->packages.empty()) {
    return fail("No game packages available on server");
  }
  if (auto repaired = check_and_repair(config, folder, *version, /*full=*/true, window, cancelled);
      !repaired) {
    return std::unexpected(repaired.error());
  }
  DownloadProgress complete;
  complete.progress_percent = 100.0f;
  complete.status = "complete";
  emit_progress(window, complete);
  return {};
}

}  // namespace launcher::game_service
