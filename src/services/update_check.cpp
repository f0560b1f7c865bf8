#include "services/update_check.hpp"

#include <algorithm>
#include <vector>

#include "services/file_manager.hpp"
#include "services/game_service.hpp"
#include "services/target.hpp"
#include "services/update_plan.hpp"

namespace launcher::game_service {
namespace {

struct FetchedPackage {
  std::string build_type;  // the catalogue's, which names the cached file
  std::optional<std::string> cached_version;
  ManifestData remote;
  PackageUpdate diff;
};

bool lists_anything(const PackageUpdate& update) {
  return !update.new_files.empty() || !update.changed_files.empty() ||
         !update.deleted_files.empty();
}

std::string update_type_of(const std::vector<PackageUpdate>& packages) {
  if (std::ranges::all_of(packages, &PackageUpdate::is_fresh_install)) return "fresh";
  if (std::ranges::any_of(packages, lists_anything)) return "update";
  return "up_to_date";
}

std::optional<std::string> version_of(std::optional<ManifestData> manifest) {
  if (!manifest) return std::nullopt;
  return std::move(manifest->version);
}

// The version of the manifest that `find_local_manifest` takes; when that is one this check has
// just loaded, its version is taken from there instead of reading a large file twice.
std::optional<std::string> installed_version(std::string_view folder,
                                             const std::vector<FetchedPackage>& fetched) {
  const auto build_type = file_manager::first_cached_build_type(folder);
  if (!build_type) return std::nullopt;
  for (const FetchedPackage& package : fetched) {
    if (package.build_type == *build_type) return package.cached_version;
  }
  return version_of(file_manager::load_manifest(folder, *build_type));
}

}  // namespace

Result<UpdateCheckResult> check_for_updates(const ServiceConfig& config,
                                            std::string_view install_path,
                                            const std::optional<std::string>& target,
                                            ProgressSink& sink) {
  const std::string normalized = normalize_target(target);
  auto catalogue = get_version(config, normalized);
  if (!catalogue) return std::unexpected(catalogue.error());
  const std::string folder = target_install_dir(install_path, normalized);

  UpdateCheckResult result;
  result.version = catalogue->version;
  if (!catalogue->available) {
    result.current_version = version_of(file_manager::find_local_manifest(folder));
    result.update_type = "unavailable";
    return result;
  }

  std::vector<FetchedPackage> fetched;
  ManifestBudget budget;
  for (const PackageInfo& package : catalogue->packages) {
    auto remote = fetch_manifest(config, package.manifest_url, budget);
    if (!remote) return std::unexpected(remote.error());
    // An installation that is up to date holds the remote manifest as its cached one; that text is
    // recognised without being read as JSON a second time.
    std::optional<ManifestData> loaded;
    const ManifestData* local = &*remote;
    if (!file_manager::is_cached_manifest(folder, package.build_type, *remote)) {
      loaded = file_manager::load_manifest(folder, package.build_type);
      local = loaded ? &*loaded : nullptr;
    }
    PackageUpdate diff = diff_manifests(local, *remote);
    std::optional<std::string> cached_version;
    if (local != nullptr) cached_version = local->version;
    fetched.push_back(
        {package.build_type, std::move(cached_version), std::move(*remote), std::move(diff)});
  }

  // A plan for manifests that contradict themselves, or claim a cached manifest's name, would say
  // "up_to_date" where no install can ever put every listed file in place.
  file_manager::ListedFiles listed;
  for (const FetchedPackage& package : fetched) {
    if (auto added = listed.add(package.build_type, package.remote); !added) {
      return std::unexpected(added.error());
    }
  }

  std::uint64_t check_total = 0;
  for (const FetchedPackage& package : fetched) {
    check_total = add_listed_size(check_total, package.diff.download_size);
  }

  std::uint64_t scanned_start = 0;
  for (FetchedPackage& package : fetched) {
    const std::uint64_t diff_size = package.diff.download_size;
    PackageUpdate planned = plan_package_update(folder, package.remote, std::move(package.diff),
                                                scanned_start, check_total, sink);
    scanned_start = add_listed_size(scanned_start, diff_size);
    result.total_download_size = add_listed_size(result.total_download_size, planned.download_size);
    result.packages.push_back(std::move(planned));
  }

  result.update_type = update_type_of(result.packages);
  result.current_version = installed_version(folder, fetched);
  return result;
}

}  // namespace launcher::game_service
