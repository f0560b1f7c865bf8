#pragma once
// Brings listed files from the file store into an installation folder: up to 16 verified transfers
// at a time over one libcurl multi handle, all driven on the calling thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/progress_sink.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "platform/files_in_folder.hpp"
#include "services/cancel_flag.hpp"
#include "services/file_manager.hpp"
#include "services/service_config.hpp"

namespace launcher::download_manager {

// The one process-wide mutable value: set by "cancel_download", cleared by a command right before
// it downloads, read by every run whichever command it belongs to.
extern CancelFlag download_cancelled;

// Every file ended in place and no cancel was seen; the downloaded counter's final value.
struct Complete {
  std::uint64_t downloaded = 0;
};
// A cancel was seen; the relative paths that ended in place, in completion order.
struct Interrupted {
  std::vector<std::string> completed;
};
using DownloadOutcome = std::variant<Complete, Interrupted>;

inline constexpr long kMaxTransfers = 16;

// Fetches each entry from `base_url` + "/" + its sha256 text into `folder` unless the installed
// copy already has that digest. "downloading" reports go to `window` carrying `package`; the
// downloaded counter starts at `start_value` and is reported against `total`. The first file
// that fails ends the run with its text. `listed` holds every file the command's manifests list:
// no partial file takes one of their names. A file whose partial file another download (of this
// or another launcher process) is writing waits for it to end.
Result<DownloadOutcome> download_files(ProgressSink& window, const ServiceConfig& config,
                                       std::string_view base_url,
                                       const std::vector<ManifestFile>& files,
                                       const std::string& folder, std::string_view package,
                                       std::uint64_t start_value, std::uint64_t total,
                                       const file_manager::ListedFiles& listed);
// The same through the caller's hold of the folder, which then knows every folder the run reached
// (see `platform::ListedFolder::flush_and_confirm`).
Result<DownloadOutcome> download_files(ProgressSink& window, const ServiceConfig& config,
                                       std::string_view base_url,
                                       const std::vector<ManifestFile>& files,
                                       platform::ListedFolder& disk, std::string_view package,
                                       std::uint64_t start_value, std::uint64_t total,
                                       const file_manager::ListedFiles& listed);

}  // namespace launcher::download_manager
