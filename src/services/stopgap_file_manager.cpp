/*
 * Works out which files of a package must be downloaded, and does the reading, fetching and
 * reporting around that. A cached manifest from load_manifest and a remote one from fetch_manifest
 * go into diff_manifests, which compares them without looking at the files themselves.
 * plan_package_update then hashes the listed files on disk and drops those that are already
 * correct, so it has to run after the diff. The functions share no state; results pass through
 * arguments and return values.
 */
#include "services/stopgap_file_manager.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "core/digest/sha256.hpp"
#include "core/http/client.hpp"
#include "core/os_error.hpp"
#include "platform/file_system.hpp"

namespace launcher::file_manager {

std::string join_path(std::string_view folder, std::string_view relative) {
  // "C:" followed by "x" is "C:x", relative to the drive's current folder; a backslash between
  // them would turn it into a path from the drive's root.
  const bool is_drive = folder.size() == 2 && folder[1] == ':';
  std::string joined(folder);
  if (!folder.empty() && !folder.ends_with('/') && !folder.ends_with('\\') && !is_drive) {
    joined += '\\';
  }
  joined += relative;
  return joined;
}

// Hashes the file in pieces of at most 8192 bytes, so memory use does not grow with the file. An
// empty file yields the digest of no bytes, not an error.
Result<std::string> file_sha256(const std::string& path) {
  const int descriptor = ::open(platform::native_path(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return fail(last_os_error_text());
  Sha256 digest;
  char buffer[8192];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    // A signal can interrupt a read before any data arrives; that is no failure, so the read is
    // repeated.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Saved before close, which may overwrite errno and so change the reported reason.
      const int error = errno;
      ::close(descriptor);
      return fail(os_error_text(error));
    }
    if (count == 0) break;
    // A read may return less than the buffer holds; only the first `count` bytes belong to this
    // piece.
    digest.update(std::string_view(buffer, static_cast<std::size_t>(count)));
  }
  ::close(descriptor);
  return digest.finish_hex();
}

}  // namespace launcher::file_manager

namespace launcher {

// Percentage and speed come from different counters: `downloaded` against `total`, and `received`
// against the time since `start`. With 50 of 200 bytes the percentage is 25.
void report_download_progress(ProgressSink& window, std::uint64_t downloaded, std::uint64_t total,
                              const std::atomic<std::uint64_t>& received,
                              std::chrono::steady_clock::time_point start, std::string_view package,
                              std::string_view file) {
  const auto elapsed = std::chrono::duration<float>(std::chrono::steady_clock::now() - start);
  const float received_bytes = static_cast<float>(received.load());
  DownloadProgress progress;
  progress.downloaded_bytes = downloaded;
  progress.total_bytes = total;
  // The unit is 1048576 bytes per second: 10485760 bytes received in 2 seconds give 5. With no
  // time elapsed the speed is 0 instead of a division by zero.
  progress.speed_mbps =
      elapsed.count() > 0.0f ? received_bytes * (1.0f / 1048576.0f) / elapsed.count() : 0.0f;
  progress.progress_percent =
      total != 0 ? static_cast<float>(downloaded) / static_cast<float>(total) * 100.0f : 0.0f;
  progress.current_package = std::string(package);
  progress.current_file = std::string(file);
  progress.status = "downloading";
  window.emit(progress);
}

}  // namespace launcher

namespace launcher::file_manager {

// A bad build type, a file that cannot be opened and text that is not a manifest all give nullopt;
// diff_manifests treats that as a fresh install.
std::optional<ManifestData> load_manifest(const std::string& folder,
                                          const std::string& build_type) {
  // A separator here would make the name point into another folder instead of at a file directly
  // in `folder`.
  if (build_type.find_first_of("/\\") != std::string::npos) return std::nullopt;
  std::ifstream in(platform::native_path(join_path(folder, "manifest-" + build_type + ".json")),
                   std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto manifest = manifest_data_from_json(text.str());
  if (!manifest) return std::nullopt;
  return std::move(*manifest);
}

// Writes under the same name that load_manifest reads, so both must build it alike. The folder is
// created first because opening an output stream does not create folders.
Status save_manifest(const std::string& folder, const std::string& build_type,
                     const ManifestData& manifest) {
  if (build_type.find_first_of("/\\") != std::string::npos) return fail("bad build type");
  if (auto created = platform::create_directories(folder); !created) return created;
  std::ofstream out(platform::native_path(join_path(folder, "manifest-" + build_type + ".json")),
                    std::ios::binary | std::ios::trunc);
  out << manifest_data_to_pretty_json(manifest);
  if (!out) return fail(last_os_error_text());
  return {};
}

// Each result is dropped on purpose: a file that cannot be removed does not keep the later ones
// from being tried.
void delete_files(const std::string& folder, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) (void)platform::remove_file(join_path(folder, path));
}

}  // namespace launcher::file_manager

namespace launcher::game_service {

// The comparison is exact, so "Server" with a capital letter also leads to the "Client" folder.
std::string target_install_dir(std::string_view install_path, std::string_view target) {
  return file_manager::join_path(install_path, target == "server" ? "Server" : "Client");
}

// Errors from creating the client or from the request are passed on unchanged. An unsuccessful
// status and a body that is not a manifest each get a fixed text.
Result<ManifestData> fetch_manifest(const ServiceConfig& config, const std::string& url) {
  auto client = http::Client::create(config.http);
  if (!client) return std::unexpected(client.error());
  auto response = client->get(url, {}, false);
  if (!response) return std::unexpected(response.error());
  if (!response->success()) return fail("Failed to fetch manifest");
  auto manifest = manifest_data_from_json(response->body);
  if (!manifest) return fail(http::kDecodeError);
  return manifest;
}

}  // namespace launcher::game_service

namespace launcher {

// Example: local a=1, b=2 and remote a=1, b=3, c=4 give c as new, b as changed, and the sizes of b
// and c as the download. The order within the lists is unspecified, since it follows an unordered
// map.
PackageUpdate diff_manifests(const std::optional<ManifestData>& local, const ManifestData& remote) {
  PackageUpdate update;
  update.build_type = remote.build_type;
  if (!local) {
    for (const ManifestFile& file : remote.files) update.new_files.push_back(file.path);
    // Without a local manifest the size is the manifest's own total, not a sum over its files.
    update.download_size = remote.total_size;
    update.change_ratio = 1.0f;
    update.is_fresh_install = true;
    return update;
  }
  // The maps point into the two manifests, which outlive this call. When a path is listed twice,
  // its last entry replaces the earlier one.
  std::unordered_map<std::string, const ManifestFile*> local_index, remote_index;
  for (const ManifestFile& file : local->files) local_index[file.path] = &file;
  for (const ManifestFile& file : remote.files) remote_index[file.path] = &file;
  for (const auto& [path, entry] : remote_index) {
    auto found = local_index.find(path);
    if (found == local_index.end()) {
      update.new_files.push_back(path);
      update.download_size += entry->size;
    } else if (found->second->sha256 != entry->sha256) {
      update.changed_files.push_back(path);
      update.download_size += entry->size;
    }
  }
  for (const auto& [path, entry] : local_index) {
    if (!remote_index.contains(path)) update.deleted_files.push_back(path);
  }
  return update;
}

PackageUpdate plan_package_update(const std::string& folder, const ManifestData& remote,
                                  PackageUpdate update, std::uint64_t scanned_start,
                                  std::uint64_t total, ProgressSink& window) {
  // Nothing to check on disk: the diff goes back as it came, its deleted files included, and no
  // progress is sent.
  if (update.new_files.empty() && update.changed_files.empty()) return update;
  std::unordered_map<std::string, const ManifestFile*> index;
  for (const ManifestFile& file : remote.files) index[file.path] = &file;
  std::uint64_t scanned = scanned_start;
  std::size_t examined = 0;
  const std::size_t listed = update.new_files.size() + update.changed_files.size();
  // Both calls share `scanned` and `examined` by reference, so progress continues from the new
  // files into the changed ones.
  auto filter = [&](std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    for (std::string& path : paths) {
      auto found = index.find(path);
      const std::uint64_t size = found == index.end() ? 0 : found->second->size;
      const std::string target = file_manager::join_path(folder, path);
      bool correct = false;
      bool report = false;
      if (platform::path_exists(target)) {
        auto digest = file_manager::file_sha256(target);
        // A file that cannot be hashed, or has no remote entry, counts as incorrect and stays on
        // the download list.
        correct = found != index.end() && digest && same_digest(*digest, found->second->sha256);
        report = true;
      }
      // Missing files count with their listed size too, so the scanned bytes advance for the whole
      // list.
      scanned += size;
      ++examined;
      // Missing files are reported sparsely: 600 of them in a row give events at 250, 500 and 600.
      if (!report) report = examined % 250 == 0 || examined == listed;
      if (report) {
        DownloadProgress progress;
        progress.downloaded_bytes = scanned;
        progress.total_bytes = total;
        progress.progress_percent =
            total ? static_cast<float>(scanned) / static_cast<float>(total) * 100.0f : 0.0f;
        progress.current_file = path;
        progress.status = "checking";
        window.emit(progress);
      }
      if (!correct) kept.push_back(std::move(path));
    }
    paths = std::move(kept);
  };
  filter(update.new_files);
  filter(update.changed_files);
  const std::size_t remaining = update.new_files.size() + update.changed_files.size();
  // One file already in place is enough to show that this is not a fresh install.
  if (remaining < listed) update.is_fresh_install = false;
  // Summed anew, because the diff's size still includes files that the check has just dropped.
  update.download_size = 0;
  for (const auto* list : {&update.new_files, &update.changed_files}) {
    for (const std::string& path : *list) {
      if (auto found = index.find(path); found != index.end()) {
        update.download_size += found->second->size;
      }
    }
  }
  update.change_ratio = static_cast<float>(remaining) / static_cast<float>(remote.files.size());
  return update;
}

}  // namespace launcher
