#include "services/file_manager.hpp"

#include <array>
#include <set>

#include "core/digest/sha256.hpp"
#include "core/path_join.hpp"
#include "core/utf8.hpp"
#include "framework/network_limits.hpp"
#include "platform/files.hpp"
#include "platform/files_in_folder.hpp"

namespace launcher::file_manager {
namespace {

constexpr std::string_view kManifestPrefix = kCachedManifestPrefix;
constexpr std::string_view kManifestSuffix = ".json";

// A separator in the build type would put the cached file in another folder.
bool is_usable_build_type(std::string_view build_type) {
  return build_type.find_first_of("/\\") == std::string_view::npos;
}

std::string manifest_file_name(std::string_view build_type) {
  std::string name(kManifestPrefix);
  name += build_type;
  name += kManifestSuffix;
  return name;
}

// The JSON reader refuses ill-formed UTF-8, so a text that reads is valid UTF-8 as well. A cached
// manifest may be as large as one from the file store; a larger one is no usable cache.
std::optional<ManifestData> read_manifest_file(const std::string& path) {
  auto text = platform::read_file(path, framework::limits::kManifestBodyBytes);
  if (!text) return std::nullopt;
  auto manifest = manifest_data_from_json(*text);
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

}  // namespace

namespace {

Result<std::string> sha256_of(Result<platform::InputFile> file) {
  if (!file) return std::unexpected(file.error());
  Sha256 digest;
  std::array<char, 8192> buffer;
  for (;;) {
    auto got = file->read(buffer);
    if (!got) return std::unexpected(got.error());
    if (*got == 0) break;
    digest.update(std::string_view(buffer.data(), *got));
  }
  return digest.finish_hex();
}

}  // namespace

Result<std::string> file_sha256(std::string_view path) {
  return sha256_of(platform::InputFile::open(path));
}

Result<std::string> file_sha256(platform::ListedFolder& folder, std::string_view relative) {
  return sha256_of(folder.open(relative));
}

std::optional<std::string> cached_manifest_name(std::string_view build_type) {
  if (!is_usable_build_type(build_type)) return std::nullopt;
  return manifest_file_name(build_type);
}

std::optional<ManifestData> load_manifest(std::string_view folder, std::string_view build_type) {
  if (!is_usable_build_type(build_type)) return std::nullopt;
  return read_manifest_file(join_path(folder, manifest_file_name(build_type)));
}

bool is_cached_manifest(std::string_view folder, std::string_view build_type,
                        const ManifestData& manifest) {
  if (!is_usable_build_type(build_type)) return false;
  const std::string path = join_path(folder, manifest_file_name(build_type));
  const auto info = platform::file_info(path);
  if (!info || info->is_folder) return false;
  // Reading back the cached form gives the same record, so equal texts mean equal manifests.
  const std::string expected = manifest_data_to_pretty_json(manifest);
  if (info->size != expected.size()) return false;
  const auto text = platform::read_file(path, expected.size());
  return text && *text == expected;
}

Status save_manifest(std::string_view folder, std::string_view build_type,
                     const ManifestData& manifest) {
  if (!is_usable_build_type(build_type)) {
    return fail("build type `" + std::string(build_type) +
                "` holds a path separator and cannot name a manifest file");
  }
  if (auto status = platform::create_folders(folder); !status) return status;
  return platform::replace_file_content(join_path(folder, manifest_file_name(build_type)),
                                        manifest_data_to_pretty_json(manifest));
}

void delete_files(std::string_view folder, const std::vector<std::string>& paths,
                  const ListedFiles& kept) {
  // Other spellings may still name a kept file on disk (letter case on a file system that ignores
  // it, a hard link); the kept files are asked once, and only when something is to go. The file
  // found at a removed path is judged as it is held, and only that file is removed.
  std::optional<std::set<platform::FileIdentity>> kept_on_disk;
  platform::ListedFolder disk(folder);
  const auto is_kept = [&](const platform::FileIdentity& found) {
    if (!kept_on_disk) {
      kept_on_disk.emplace();
      for (const std::string_view listed : kept.paths()) {
        if (auto other = disk.info(listed)) kept_on_disk->insert(other->identity);
      }
    }
    return kept_on_disk->contains(found);
  };
  for (const std::string& path : paths) {
    if (kept.names(path)) continue;
    (void)disk.remove(path, is_kept);
  }
}

Status save_vouching_manifest(platform::ListedFolder& disk, std::string_view build_type,
                              const ManifestData& manifest) {
  if (auto vouched = disk.flush_and_confirm(); !vouched) return vouched;
  return save_manifest(disk.folder(), build_type, manifest);
}

Status cache_completed_manifest(platform::ListedFolder& disk, std::string_view build_type,
                                const ManifestData& remote,
                                const std::vector<std::string>& removed_paths,
                                const ListedFiles& kept) {
  // Confirmed first: nothing is deleted below a folder that is no longer the one written into.
  if (auto vouched = disk.flush_and_confirm(); !vouched) return vouched;
  delete_files(disk.folder(), removed_paths, kept);
  return save_manifest(disk.folder(), build_type, remote);
}

std::optional<std::string> first_cached_build_type(std::string_view folder) {
  std::optional<std::string> first_match;
  bool unreadable_name = false;
  auto listed = platform::visit_folder(folder, [&](std::string_view name) {
    if (!is_valid_utf8(name)) {
      unreadable_name = true;
      return true;
    }
    // The name must hold both parts without overlap: "manifest-.json" is the shortest.
    if (name.size() >= kManifestPrefix.size() + kManifestSuffix.size() &&
        name.starts_with(kManifestPrefix) && name.ends_with(kManifestSuffix)) {
      name.remove_prefix(kManifestPrefix.size());
      name.remove_suffix(kManifestSuffix.size());
      first_match = std::string(name);
      return true;
    }
    return false;
  });
  if (!listed || unreadable_name) return std::nullopt;
  return first_match;
}

std::optional<ManifestData> find_local_manifest(std::string_view folder) {
  // A listed name holds no separator, so its build type names exactly that entry.
  const auto build_type = first_cached_build_type(folder);
  if (!build_type) return std::nullopt;
  return load_manifest(folder, *build_type);
}

}  // namespace launcher::file_manager
