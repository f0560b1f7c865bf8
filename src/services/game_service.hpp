#pragma once
// The API server's game catalogue and the file store's manifests.

#include <optional>
#include <string>

#include "core/records/catalogue.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

Result<GameVersion> get_version(const ServiceConfig& config,
                                const std::optional<std::string>& target);

// One package's manifest from the file store. A status outside 2xx fails with "Failed to fetch
// manifest from " and the URL (the body is not read); a body that is no manifest with
// "error decoding response body".
Result<ManifestData> fetch_manifest(const ServiceConfig& config, const std::string& url);

}  // namespace launcher::game_service
