#pragma once
// The target's installation folder and the files in it: digests of installed files, the cached
// manifest of each package ("manifest-" + build type + ".json") and the removal of files that a
// manifest no longer lists. Paths are texts joined by `join_path`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/path_join.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "platform/files_in_folder.hpp"
#include "services/listed_files.hpp"

namespace launcher::file_manager {

// The one joining rule for every path below the installation folder.
using launcher::join_path;

// The SHA-256 of a file's content as 64 lower-case hexadecimal digits, read in 8 KiB pieces.
Result<std::string> file_sha256(std::string_view path);
// The same for the listed file at `relative` below the folder; a link or anything but a regular
// file there fails, as it does not hold the listed content.
Result<std::string> file_sha256(platform::ListedFolder& folder, std::string_view relative);

// The name of a package's cached manifest at the top of the installation folder; none for a build
// type that would put it in another folder.
inline constexpr std::string_view kCachedManifestPrefix = "manifest-";
std::optional<std::string> cached_manifest_name(std::string_view build_type);

// The cached manifest of a package; none when it is missing, unreadable or not a manifest.
std::optional<ManifestData> load_manifest(std::string_view folder, std::string_view build_type);

// Whether the cached manifest of a package is exactly `manifest` as `save_manifest` writes it. The
// usual up-to-date installation is told apart this way without reading the file as JSON.
bool is_cached_manifest(std::string_view folder, std::string_view build_type,
                        const ManifestData& manifest);

// Writes the cached manifest of a package, creating the folder with its parents. The file is
// replaced whole, so a failure or a crash leaves the previous manifest in place.
Status save_manifest(std::string_view folder, std::string_view build_type,
                     const ManifestData& manifest);

// Removes each listed file below the folder, read-only ones too, never through a link; failures
// are ignored and folders stay. A path that names a file of `kept`, by its spelling or on disk, is
// left alone.
void delete_files(std::string_view folder, const std::vector<std::string>& paths,
                  const ListedFiles& kept = {});

// A cached manifest vouches for the files it lists, so it is saved only once the files downloaded
// through `disk` are on the disk and the folders written into are still the ones at their paths
// (`platform::ListedFolder::flush_and_confirm`); otherwise that failure is the answer.
Status save_vouching_manifest(platform::ListedFolder& disk, std::string_view build_type,
                              const ManifestData& manifest);

// A package is complete: once its files are vouched for as above, the files of its previous cached
// manifest that `remote` no longer lists go (unless `kept` lists them elsewhere), then `remote`
// becomes its cached manifest.
Status cache_completed_manifest(platform::ListedFolder& disk, std::string_view build_type,
                                const ManifestData& remote,
                                const std::vector<std::string>& removed_paths,
                                const ListedFiles& kept);

// The first entry of the folder's listing named "manifest-*.json" decides: its manifest, or none
// when it cannot be read. None as well when nothing matches or the folder cannot be listed.
std::optional<ManifestData> find_local_manifest(std::string_view folder);

// The build type that names the entry `find_local_manifest` reads, or none when it reads nothing.
std::optional<std::string> first_cached_build_type(std::string_view folder);

}  // namespace launcher::file_manager
