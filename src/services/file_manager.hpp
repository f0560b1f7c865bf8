#pragma once
// The target's installation folder and the files in it: digests of installed files, the cached
// manifest of each package ("manifest-" + build type + ".json") and the removal of files that a
// manifest no longer lists. Paths are texts joined by `join_path`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/manifest.hpp"
#include "core/result.hpp"

namespace launcher::file_manager {

// The install path joined with "Server" for exactly "server", with "Client" for any other target.
std::string target_install_dir(std::string_view install_path,
                               const std::optional<std::string>& target);

// The SHA-256 of a file's content as 64 lower-case hexadecimal digits, read in 8 KiB pieces.
Result<std::string> file_sha256(std::string_view path);

// The cached manifest of a package; none when it is missing, unreadable or not a manifest.
std::optional<ManifestData> load_manifest(std::string_view folder, std::string_view build_type);

// Writes the cached manifest of a package, creating the folder with its parents. The file is
// replaced whole, so a failure or a crash leaves the previous manifest in place.
Status save_manifest(std::string_view folder, std::string_view build_type,
                     const ManifestData& manifest);

// Removes each listed file below the folder, read-only ones too; failures are ignored and folders
// stay.
void delete_files(std::string_view folder, const std::vector<std::string>& paths);

// The first entry of the folder's listing named "manifest-*.json" decides: its manifest, or none
// when it cannot be read. None as well when nothing matches or the folder cannot be listed.
std::optional<ManifestData> find_local_manifest(std::string_view folder);

// The build type that names the entry `find_local_manifest` reads, or none when it reads nothing.
std::optional<std::string> first_cached_build_type(std::string_view folder);

}  // namespace launcher::file_manager
