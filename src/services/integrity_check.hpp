#pragma once
// Checks an installed target against the manifests the file store offers now (never the cached
// ones) and downloads again what is missing or wrong.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/progress_sink.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

// The paths of the manifest's entries that fail the check, in manifest order. Full mode compares
// every file's SHA-256; quick mode only wants each file present with its listed size and reads no
// content. "verifying" goes out before every 25th entry and once at the end, counted in bytes from
// `scanned_start` against `total`. Never fails: a file that cannot be examined has failed. Files
// are examined on a few threads at once; the reports and the list come out in manifest order.
std::vector<std::string> check_integrity(std::string_view folder, const ManifestData& manifest,
                                         bool full, std::uint64_t scanned_start,
                                         std::uint64_t total, ProgressSink& window);

// Checks every package of `version` (available, with at least one package) and repairs the ones
// with failed files, caching each repaired package's manifest. True when anything was repaired.
// The cancel flag ends a repair download; while the manifests are on their way only
// `manifests_cancelled` ends the wait, so a caller whose wait is no cancel's leaves it empty.
Result<bool> check_and_repair(const ServiceConfig& config, std::string_view folder,
                              const GameVersion& version, bool full, ProgressSink& window,
                              const std::function<bool()>& manifests_cancelled = {});

// The "verify_files" flow: a full check and repair of the target, closed by "complete".
Status verify_files(const ServiceConfig& config, ProgressSink& window,
                    std::string_view install_path, const std::optional<std::string>& target);

}  // namespace launcher::game_service
