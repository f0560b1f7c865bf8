/*
 * Brings an installation folder up to the catalogue's version in passes over all its packages. The
 * first pass fetches each manifest and compares it with the cached one; later passes collect what
 * the manifests list, plan the downloads against the folder, and only then download. Each package
 * ends with its own saved manifest, a completed one or, after a cancel, a partial one. The
 * packages share one `disk`, one `listed` and one set of running byte counts, and the jobs refer
 * to manifests held in `fetched`, so the order of the passes matters.
 */
#include "services/game_install.hpp"

#include <unordered_set>
#include <variant>

#include "platform/files.hpp"
#include "platform/files_in_folder.hpp"
#include "services/download_manager.hpp"
#include "services/file_manager.hpp"
#include "services/game_service.hpp"
#include "services/progress.hpp"
#include "services/target.hpp"
#include "services/update_plan.hpp"

namespace launcher::game_service {
namespace {

// What the first pass leaves for the later ones. Planning moves `diff` out, while `remote` must
// stay in place until the last job is done.
struct FetchedPackage {
  std::string build_type;  // the catalogue's: the cached manifest's name
  ManifestData remote;
  PackageUpdate diff;
  // All the cached manifest is kept for: its entries of the files that the update removes.
  std::vector<ManifestFile> removed_entries;
};

struct PackageDownloadJob {
  std::string build_type;
  // Refers into `fetched`, so that vector must neither grow nor be destroyed while a job exists.
  const ManifestData& remote;  // the fetched one, whose entries `ListedFiles` borrows
  std::vector<ManifestFile> download_list;
  std::vector<std::string> removed_paths;
  std::vector<ManifestFile> removed_entries;  // from the cached manifest
};

std::uint64_t sum_sizes(const std::vector<ManifestFile>& files) {
  std::uint64_t sum = 0;
  for (const ManifestFile& file : files) sum = add_listed_size(sum, file.size);
  return sum;
}

std::vector<ManifestFile> entries_of(const std::optional<ManifestData>& manifest,
                                     const std::vector<std::string>& paths) {
  // Without a cached manifest there are no old entries to carry over.
  if (!manifest || paths.empty()) return {};
  return select_manifest_files(*manifest, paths);
}

void emit_status(ProgressSink& window, std::string status, std::uint64_t downloaded,
                 std::uint64_t total, float percent) {
  DownloadProgress progress;
  progress.downloaded_bytes = downloaded;
  progress.total_bytes = total;
  progress.progress_percent = percent;
  progress.status = std::move(status);
  emit_progress(window, progress);
}

}  // namespace

// Goes through the manifest rather than `paths`, so a path named twice still selects an entry
// once, and a path the manifest lacks is dropped without an error.
std::vector<ManifestFile> select_manifest_files(const ManifestData& manifest,
                                                const std::vector<std::string>& paths) {
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  std::vector<ManifestFile> selected;
  for (const ManifestFile& file : manifest.files) {
    if (wanted.contains(file.path)) selected.push_back(file);
  }
  return selected;
}

Status save_partial_manifest(platform::ListedFolder& disk, std::string_view build_type,
                             const ManifestData& remote,
                             const std::vector<ManifestFile>& download_list,
                             const std::vector<std::string>& completed_paths,
                             const std::vector<ManifestFile>& removed) {
  std::unordered_set<std::string> to_download;
  for (const ManifestFile& file : download_list) to_download.insert(file.path);
  const std::unordered_set<std::string> completed(completed_paths.begin(), completed_paths.end());

  ManifestData partial;
  // The new version is recorded although files may be missing, so the version alone does not show
  // that an installation is complete.
  partial.version = remote.version;
  partial.build_type = remote.build_type;
  for (const ManifestFile& file : remote.files) {
    // If the remote lists a, b and c, the run was to download b and c, and only b was completed,
    // then a and b are kept. The entry for c is left out because its listed content was not put in
    // place by this run.
    if (!to_download.contains(file.path) || completed.contains(file.path)) {
      partial.files.push_back(file);
    }
  }
  partial.files.insert(partial.files.end(), removed.begin(), removed.end());
  // Count and size are worked out from the entries kept, removed ones included, as the remote's
  // figures describe the full set.
  partial.file_count = partial.files.size();
  partial.total_size = sum_sizes(partial.files);
  return file_manager::save_vouching_manifest(disk, build_type, partial);
}

Status install_or_update(const ServiceConfig& config, ProgressSink& window,
                         const std::string& install_path,
                         const std::optional<std::string>& target) {
  // Normalized once, so that the catalogue request and the folder choice agree on the target.
  const std::string normalized = normalize_target(target);
  // One cancel ends whichever wait it finds, the catalogue's or a manifest's, and one that comes
  // between them ends the next.
  const std::function<bool()> cancelled = cancel_from_now_on();
  // Receives a copy of `cancelled`; the original goes on to the manifest requests with the same
  // starting count.
  auto catalogue = get_version(config, normalized, cancelled);
  if (!catalogue && cancelled()) {
    // Cancelled while the catalogue is on its way: interrupted, as during the manifests or files.
    emit_status(window, "cancelled", 0, 0, 0.0f);
    return {};
  }
  if (!catalogue) return std::unexpected(catalogue.error());
  const std::string folder = target_install_dir(install_path, normalized);
  // Checked before the folder is created, so a catalogue with nothing to offer leaves no new
  // folder behind.
  if (!catalogue->available || catalogue->packages.empty()) {
    return fail("No game packages available on server");
  }
  if (auto created = platform::create_folders(folder); !created) return created;
  // The folder as this call found it: every cached manifest it saves must land beside the files.
  platform::ListedFolder disk(folder);
  disk.open_now();
  // Clears the flag that transfers test on each chunk, since one left set by an earlier run would
  // end the first download. The manifest requests below use `cancelled`, which compares counts and
  // does not read this flag.
  download_manager::download_cancelled.exchange(false);

  std::vector<FetchedPackage> fetched;
  // One budget for all packages: each fetch may use only what the earlier ones left.
  ManifestBudget budget;
  for (const PackageInfo& package : catalogue->packages) {
    auto remote = fetch_manifest(config, package.manifest_url, budget, cancelled);
    if (!remote && cancelled()) {
      // A cancel while a manifest is on its way ends the install as one during the files does.
      emit_status(window, "cancelled", 0, 0, 0.0f);
      return {};
    }
    if (!remote) return std::unexpected(remote.error());
    auto local = file_manager::load_manifest(folder, package.build_type);
    PackageUpdate diff = diff_manifests(local, *remote);
    // Copied now because `local` ends with this iteration, and taken before `diff` is moved into
    // the list below.
    std::vector<ManifestFile> removed_entries = entries_of(local, diff.deleted_files);
    fetched.push_back(
        {package.build_type, std::move(*remote), std::move(diff), std::move(removed_entries)});
  }

  // Manifests that no installation can satisfy end the install before any file is read; what they
  // list keeps a file that one package drops and another lists, under any spelling.
  file_manager::ListedFiles listed;
  for (const FetchedPackage& package : fetched) {
    // `listed` borrows entries from `fetched`, so this runs only after the last package was added
    // there.
    if (auto added = listed.add(package.build_type, package.remote); !added) return added;
  }

  // Planning reports each package as a share of all of them, so the total must be known before the
  // first is planned. With differences of 30 and 50 bytes the total is 80, and the packages start
  // at offsets 0 and 30.
  std::uint64_t check_total = 0;
  for (const FetchedPackage& package : fetched) {
    check_total = add_listed_size(check_total, package.diff.download_size);
  }

  std::vector<PackageDownloadJob> jobs;
  std::uint64_t download_total = 0;
  std::uint64_t offset = 0;
  for (FetchedPackage& package : fetched) {
    // Read before `diff` is moved away. The offset advances by this size and not by the planned
    // one, which keeps it in step with `check_total`.
    const std::uint64_t diff_size = package.diff.download_size;
    PackageUpdate planned = plan_package_update(folder, package.remote, std::move(package.diff),
                                                offset, check_total, window);
    offset = add_listed_size(offset, diff_size);
    std::vector<std::string> paths = std::move(planned.new_files);
    paths.insert(paths.end(), planned.changed_files.begin(), planned.changed_files.end());
    // Turns the joined new and changed paths back into entries, which carry the size and digest
    // the download needs.
    std::vector<ManifestFile> download_list = select_manifest_files(package.remote, paths);
    // Counts what is left to download after planning, so it can differ from `check_total`.
    download_total = add_listed_size(download_total, sum_sizes(download_list));
    jobs.push_back({package.build_type, package.remote, std::move(download_list),
                    std::move(planned.deleted_files), std::move(package.removed_entries)});
  }

  std::uint64_t downloaded = 0;
  // Packages are finished one at a time: when a later one fails or is cancelled, the earlier ones
  // have already cached their completed manifests.
  for (const PackageDownloadJob& job : jobs) {
    // A package with nothing to download still goes on to the caching step, which handles its
    // removed paths and stores the new manifest.
    if (!job.download_list.empty()) {
      auto outcome = download_manager::download_files(window, config, catalogue->objects_base_url,
                                                      job.download_list, disk, job.build_type,
                                                      downloaded, download_total, listed);
      if (!outcome) return std::unexpected(outcome.error());
      // A cancel saves the state of this package only; the jobs after it are not started, and
      // their cached manifests stay as they were.
      if (auto* interrupted = std::get_if<download_manager::Interrupted>(&*outcome)) {
        if (auto saved = save_partial_manifest(disk, job.build_type, job.remote, job.download_list,
                                               interrupted->completed, job.removed_entries);
            !saved) {
          return saved;
        }
        emit_status(window, "cancelled", downloaded, download_total, 0.0f);
        return {};
      }
      // The count carries over as the starting point of the next package, so progress runs on
      // against the one `download_total`.
      downloaded = std::get<download_manager::Complete>(*outcome).downloaded;
    }
    // Reached only when nothing was to be downloaded or the whole list was completed, since this
    // manifest names every remote entry as present.
    if (auto saved = file_manager::cache_completed_manifest(disk, job.build_type, job.remote,
                                                            job.removed_paths, listed);
        !saved) {
      return saved;
    }
  }
  emit_status(window, "complete", 0, 0, 100.0f);
  return {};
}

}  // namespace launcher::game_service
