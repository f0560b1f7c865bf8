#pragma once
// Checks an installed target against the manifests the file store offers now (never the cached
// ones) and downloads again what is missing or wrong.

#include <cstdint>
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
// `scanned_start` against `total`. Never fails: a file that cannot be examined has failed.
std::vector<std::string> check_integrity(std::string_view folder, const ManifestData& manifest,
                                         bool full, std::uint64_t scanned_start,
                                         std::uint64_t total, ProgressSink& window);

}  // namespace launcher::game_service
