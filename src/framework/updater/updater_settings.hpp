#pragma once
// What the updater needs from the build: the feed address, the update key and the running version.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "framework/network_limits.hpp"
#include "framework/result.hpp"

namespace framework::updater {

inline constexpr std::string_view kFeedPath = "/game-files/launcher/update.json";

// The platform key of the feed's "platforms" object for this build.
#if defined(__aarch64__)
inline constexpr std::string_view kThisPlatform = "linux-aarch64";
#else
inline constexpr std::string_view kThisPlatform = "linux-x86_64";
#endif

struct UpdaterSettings {
  std::string endpoint;         // the feed's HTTPS address
  std::string public_key;       // Base64 of a minisign public-key file
  std::string current_version;  // the running launcher's semantic version
  std::string platform{kThisPlatform};
  // A PEM file trusted besides the system's store. The shipped program never sets it; tests do, for
  // their loopback server.
  std::optional<std::string> extra_ca_file;
  // The network limits of every request; tests shorten them.
  std::chrono::seconds low_speed_window = limits::kLowSpeedWindow;
  std::chrono::milliseconds feed_total_time = limits::kSmallRequestTotal;
  std::size_t build_max_bytes = limits::kArtifactBodyBytes;
};

// "https://" + host + the feed path.
std::string feed_endpoint(std::string_view update_host);

// Reads the plug-in's configuration section, {"endpoints": [one HTTPS address], "pubkey": text};
// the key is checked here so that a broken build fails at start-up rather than at the first update.
Result<UpdaterSettings> read_updater_settings(std::string_view config_json,
                                              std::string current_version);

}  // namespace framework::updater
