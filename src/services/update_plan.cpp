/*
 * Decides what one package needs, first from manifests alone and then from the disk.
 * diff_manifests lists new, changed and deleted paths; plan_package_update passes the first two
 * lists through filter_outdated_files and recomputes size, ratio and the fresh-install flag from
 * what remains. Lookups go through a PathIndex that borrows the manifest's entries, so the
 * manifest must stay alive and unmoved meanwhile. One CheckProgress carries the counters through
 * both lists, which keeps the reported progress continuous.
 */
#include "services/update_plan.hpp"

#include <algorithm>
#include <limits>

#include "core/digest/sha256.hpp"
#include "platform/files_in_folder.hpp"
#include "services/file_manager.hpp"
#include "services/progress.hpp"

namespace launcher {
namespace {

// Missing files need no hashing and can pass in large numbers, so an event for each would flood
// the sink.
constexpr std::uint64_t kMissingReportInterval = 250;

// A path without a remote entry is refused before any hashing. A digest that cannot be computed
// counts as incorrect, so the file is downloaded again rather than failing the plan.
bool is_correct_on_disk(platform::ListedFolder& folder, const std::string& path,
                        const ManifestFile* entry) {
  if (entry == nullptr) return false;
  auto digest = file_manager::file_sha256(folder, path);
  return digest && same_digest(*digest, entry->sha256);
}

// Order matters here: the same entries in another order give false, and the indexed comparison
// then finds no differences. Sizes are not compared, as in the indexed route.
bool same_paths_and_digests(const std::vector<ManifestFile>& local,
                            const std::vector<ManifestFile>& remote) {
  return std::ranges::equal(local, remote, [](const ManifestFile& a, const ManifestFile& b) {
    return a.path == b.path && a.sha256 == b.sha256;
  });
}

// Call it after `scanned` has been advanced, so that the event includes the file it names.
void report_checked(CheckProgress& progress, const std::string& path) {
  DownloadProgress report;
  report.downloaded_bytes = progress.scanned;
  report.total_bytes = progress.total;
  report.progress_percent = progress_percent(progress.scanned, progress.total);
  report.current_file = path;
  report.status = "checking";
  emit_progress(progress.sink, report);
}

}  // namespace

// Comparing with the room left avoids the overflow itself: with 5 left below the maximum, adding 5
// reaches it exactly and adding 10 stays there.
std::uint64_t add_listed_size(std::uint64_t sum, std::uint64_t size) {
  return size > std::numeric_limits<std::uint64_t>::max() - sum
             ? std::numeric_limits<std::uint64_t>::max()
             : sum + size;
}

// The map yields a slot in `entries_`, not the entry, so replacing a slot's entry needs no change
// to the map.
const ManifestFile* PathIndex::find(std::string_view path) const {
  const auto found = positions_.find(path);
  return found == positions_.end() ? nullptr : entries_[found->second];
}

PathIndex index_manifest_files(const std::vector<ManifestFile>& files) {
  PathIndex index;
  index.positions_.reserve(files.size());
  index.entries_.reserve(files.size());
  for (const ManifestFile& file : files) {
    // The current entry count is the slot a new path will take; for a known path nothing is
    // inserted and `at` leads to its existing slot. The key is a view of the path text inside
    // `files`.
    auto [at, inserted] = index.positions_.try_emplace(file.path, index.entries_.size());
    if (inserted) {
      index.entries_.push_back(&file);
    } else {
      // Entries a1, b, a2, where a1 and a2 share a path, end as a2, b: the first position with the
      // last content.
      index.entries_[at->second] = &file;
    }
  }
  return index;
}

std::vector<std::string> removed_paths(const PathIndex& local, const PathIndex& remote) {
  std::vector<std::string> removed;
  for (const ManifestFile* entry : local.entries()) {
    // The path is copied, so the result stays valid after both indexes and their manifests are
    // gone.
    if (remote.find(entry->path) == nullptr) removed.push_back(entry->path);
  }
  return removed;
}

// The zero case avoids dividing 0 by 0, which would give NaN. Otherwise 3 files out of 12 entries
// give 0.25.
float change_ratio(std::size_t to_download, std::size_t remote_entries) {
  if (remote_entries == 0) return 1.0f;
  return static_cast<float>(to_download) / static_cast<float>(remote_entries);
}

// Takes one of three routes: no local manifest, identical lists, or a comparison by index. In the
// last, 1 new and 1 changed file among 8 remote entries give a ratio of 0.25.
PackageUpdate diff_manifests(const ManifestData* local, const ManifestData& remote) {
  PackageUpdate update;
  update.build_type = remote.build_type;
  if (!local) {
    update.new_files.reserve(remote.files.size());
    for (const ManifestFile& file : remote.files) update.new_files.push_back(file.path);
    // A fresh install takes the manifest's stated total; the indexed route below adds up single
    // sizes.
    update.download_size = remote.total_size;
    update.change_ratio = 1.0f;
    update.is_fresh_install = true;
    return update;
  }

  // The usual case, an installation that is up to date, needs no index: the same paths with the
  // same digests in the same order give the same empty lists.
  if (same_paths_and_digests(local->files, remote.files)) {
    // This gives 0, except for a manifest without entries, where change_ratio answers 1.
    update.change_ratio = change_ratio(0, remote.files.size());
    return update;
  }

  const PathIndex remote_index = index_manifest_files(remote.files);
  const PathIndex local_index = index_manifest_files(local->files);
  for (const ManifestFile* entry : remote_index.entries()) {
    const ManifestFile* cached = local_index.find(entry->path);
    // Digests are compared as exact text here, while the disk check goes through same_digest.
    if (cached != nullptr && cached->sha256 == entry->sha256) continue;
    (cached == nullptr ? update.new_files : update.changed_files).push_back(entry->path);
    update.download_size = add_listed_size(update.download_size, entry->size);
  }
  update.deleted_files = removed_paths(local_index, remote_index);
  update.change_ratio =
      change_ratio(update.new_files.size() + update.changed_files.size(), remote.files.size());
  update.is_fresh_install = false;
  return update;
}

// Takes the list by value so that the kept paths can be moved on. The counters in `progress` are
// advanced, not reset, so a second call continues where the first stopped.
std::vector<std::string> filter_outdated_files(std::vector<std::string> paths,
                                               CheckProgress& progress) {
  std::vector<std::string> outdated;
  outdated.reserve(paths.size());
  for (std::string& path : paths) {
    const ManifestFile* entry = progress.remote.find(path);
    // A path without a remote entry adds no bytes but still counts as examined, and it is kept.
    const std::uint64_t size = entry != nullptr ? entry->size : 0;
    bool keep = true;
    bool report = false;
    // Whatever stands at the path exists, a link or a pipe included; only a regular file with
    // the listed digest is correct.
    if (!progress.folder.info(path)) {
      progress.scanned = add_listed_size(progress.scanned, size);
      ++progress.examined;
      // The last listed file is reported even when missing: with 600 missing files events come at
      // 250, 500 and 600.
      report =
          progress.examined % kMissingReportInterval == 0 || progress.examined == progress.listed;
    } else {
      // Hashing comes before the counters move, so the event for this file is sent only once its
      // check is done.
      keep = !is_correct_on_disk(progress.folder, path, entry);
      progress.scanned = add_listed_size(progress.scanned, size);
      ++progress.examined;
      report = true;
    }
    // The report must come before the move below, which may leave `path` empty.
    if (report) report_checked(progress, path);
    if (keep) outdated.push_back(std::move(path));
  }
  return outdated;
}

std::uint64_t sum_listed_sizes(const std::vector<std::string>& new_files,
                               const std::vector<std::string>& changed_files,
                               const PathIndex& remote) {
  std::uint64_t sum = 0;
  for (const auto* list : {&new_files, &changed_files}) {
    for (const std::string& path : *list) {
      const ManifestFile* entry = remote.find(path);
      sum = add_listed_size(sum, entry != nullptr ? entry->size : 0);
    }
  }
  return sum;
}

PackageUpdate plan_package_update(std::string_view folder, const ManifestData& remote,
                                  PackageUpdate update, std::uint64_t scanned_start,
                                  std::uint64_t total, ProgressSink& sink) {
  // With nothing to download there is nothing to check; deleted files stay in the returned plan
  // and no event is sent.
  if (update.new_files.empty() && update.changed_files.empty()) return update;

  const PathIndex remote_index = index_manifest_files(remote.files);
  // Counted before filtering, since the lists shrink and both the last-file report and the
  // fresh-install test need the original number.
  const std::size_t listed = update.new_files.size() + update.changed_files.size();
  platform::ListedFolder disk(folder);
  CheckProgress progress{.remote = remote_index,
                         .folder = disk,
                         .scanned = scanned_start,
                         .examined = 0,
                         .listed = listed,
                         .total = total,
                         .sink = sink};
  // New files go first, and the changed ones continue on the same counters and the same folder
  // object.
  update.new_files = filter_outdated_files(std::move(update.new_files), progress);
  update.changed_files = filter_outdated_files(std::move(update.changed_files), progress);

  const std::size_t remaining = update.new_files.size() + update.changed_files.size();
  // Any listed file found correct means that part of the package is already in place.
  if (remaining < listed) update.is_fresh_install = false;
  // Recomputed from the remaining paths: with sizes 100, 50 and 20 listed and the 50 already
  // correct, 120 is left.
  update.download_size = sum_listed_sizes(update.new_files, update.changed_files, remote_index);
  update.change_ratio = change_ratio(remaining, remote.files.size());
  return update;
}

}  // namespace launcher
