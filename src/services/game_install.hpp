#pragma once
// "install_or_update": brings a target's installation up to the catalogue's version, package by
// package, and leaves a partial manifest of what is in place when a cancel interrupts it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress_sink.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "platform/files_in_folder.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

// Ends normally after a cancel too; fails with the first inner error.
Status install_or_update(const ServiceConfig& config, ProgressSink& window,
                         const std::string& install_path, const std::optional<std::string>& target);

// Copies of the manifest's entries whose path is one of `paths` (exact bytes), in manifest order.
std::vector<ManifestFile> select_manifest_files(const ManifestData& manifest,
                                                const std::vector<std::string>& paths);

// Caches what an interrupted run leaves in place: the remote entries that were not to be
// downloaded or were completed, plus the entries of `removed` (from the cached manifest), which
// are still on disk and so stay named until a complete run deletes them. It vouches for the files
// downloaded through `disk` as a complete one does (`file_manager::save_vouching_manifest`).
Status save_partial_manifest(platform::ListedFolder& disk, std::string_view build_type,
                             const ManifestData& remote,
                             const std::vector<ManifestFile>& download_list,
                             const std::vector<std::string>& completed_paths,
                             const std::vector<ManifestFile>& removed = {});

}  // namespace launcher::game_service
