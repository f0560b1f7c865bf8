#pragma once
// The launcher's self-update, free of any window code: the plug-in's "check" and
// "download_and_install" call these from a worker thread (both block on the network).

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "framework/result.hpp"
#include "framework/updater/update_feed.hpp"
#include "framework/updater/updater_settings.hpp"

namespace framework::updater {

// One GET of the feed; an offer only for a version greater than the running one. Every failure
// (network, certificate, malformed feed, no entry for this platform) is an error value.
Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings);

// Streams the offer's artifact into a new file beside `install_target` (normally
// running_executable()), verifies the file's signature against the settings' key, and only then
// renames it over `install_target`. On failure `install_target` is unchanged and the file is gone.
// The caller ends the program afterwards; the next start runs the new file.
Status download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer,
                            const std::filesystem::path& install_target);

// The page's update handle: {"rid","currentVersion","version","date","body","rawJson"}.
nlohmann::json update_handle_json(const UpdateOffer& offer, long long resource_id);

}  // namespace framework::updater
