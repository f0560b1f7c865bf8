#pragma once
// The API server's game catalogue and the file store's manifests.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/catalogue.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

// For the waits that a cancel may end (an install's and a verify's, not a launch's before its
// repair): a "cancel_download" that comes while the request waits ends it; one that came before
// is not this request's (the flag stays set until the next run clears it).
std::function<bool()> cancel_from_now_on();

// The target's catalogue. With `cancelled`, a cancel while it waits fails it with the client's
// cancel text.
Result<GameVersion> get_version(const ServiceConfig& config,
                                const std::optional<std::string>& target,
                                std::function<bool()> cancelled = {});

// The target's installation folder: the install path joined with "Server" for exactly "server",
// with "Client" for any other target; nothing is created.
std::string target_install_dir(std::string_view install_path, std::string_view target);

// One package's manifest from the file store. A status outside 2xx fails with "Failed to fetch
// manifest from " and the URL (the body is not read); a body that is no manifest with
// "error decoding response body"; `cancelled` as for `get_version`.
Result<ManifestData> fetch_manifest(const ServiceConfig& config, const std::string& url,
                                    std::function<bool()> cancelled = {});

}  // namespace launcher::game_service
