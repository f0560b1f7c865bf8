#pragma once
// What an install or update of one package would do: the diff of the remote manifest against the
// cached one, then a check of the listed files on disk that drops those already correct and reports
// "checking" progress.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/progress_sink.hpp"
#include "core/records/manifest.hpp"
#include "core/records/update_check.hpp"
#include "platform/files_in_folder.hpp"

namespace launcher {

// Sizes come from the file store; a sum beyond 64 bits stays at the largest value.
std::uint64_t add_listed_size(std::uint64_t sum, std::uint64_t size);

// A manifest's entries by path (exact bytes). Paths keep the order in which they first appear, so
// plans and events come out the same on every run; a path listed twice holds its last entry.
class PathIndex {
 public:
  const ManifestFile* find(std::string_view path) const;
  std::span<const ManifestFile* const> entries() const { return entries_; }

 private:
  friend PathIndex index_manifest_files(const std::vector<ManifestFile>& files);
  std::unordered_map<std::string_view, std::size_t> positions_;
  std::vector<const ManifestFile*> entries_;
};

// Indexes the entries; the index borrows them and must not outlive the list.
PathIndex index_manifest_files(const std::vector<ManifestFile>& files);

// The paths of `local` that `remote` lacks, in the local index's order.
std::vector<std::string> removed_paths(const PathIndex& local, const PathIndex& remote);

// Compares the remote manifest with the cached one (null: a fresh install); reads no disk.
PackageUpdate diff_manifests(const ManifestData* local, const ManifestData& remote);
inline PackageUpdate diff_manifests(const std::optional<ManifestData>& local,
                                    const ManifestData& remote) {
  return diff_manifests(local ? &*local : nullptr, remote);
}

// State of one package's disk check, carried from the new files into the changed ones.
struct CheckProgress {
  const PathIndex& remote;
  platform::ListedFolder& folder;
  std::uint64_t scanned = 0;   // bytes examined, from the earlier packages' share on
  std::uint64_t examined = 0;  // files examined in this package
  std::uint64_t listed = 0;    // files this package's diff lists for download
  std::uint64_t total = 0;     // bytes of the whole check
  ProgressSink& sink;
};

// The paths whose file is missing or differs from the remote entry, in their order. Every existing
// file is hashed and reported; a missing one only at each 250th examined file and at the last.
std::vector<std::string> filter_outdated_files(std::vector<std::string> paths,
                                               CheckProgress& progress);

// The remote sizes of the listed paths (0 for a path without an entry).
std::uint64_t sum_listed_sizes(const std::vector<std::string>& new_files,
                               const std::vector<std::string>& changed_files,
                               const PathIndex& remote);

// The share of `remote_entries` to download, in 32-bit floats; 1 for a manifest without entries.
float change_ratio(std::size_t to_download, std::size_t remote_entries);

// Checks the diff's listed files against the folder and returns the plan; never fails. Progress
// runs from `scanned_start` against `total`, the one total of every package of the check.
PackageUpdate plan_package_update(std::string_view folder, const ManifestData& remote,
                                  PackageUpdate update, std::uint64_t scanned_start,
                                  std::uint64_t total, ProgressSink& sink);

}  // namespace launcher
