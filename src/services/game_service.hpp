#pragma once
// The API server's game catalogue and the file store's manifests.

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/records/catalogue.hpp"
#include "core/records/manifest.hpp"
#include "core/result.hpp"
#include "framework/network_limits.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

// For the waits that a cancel may end (an install's and a verify's, not a launch's before its
// repair): true once a "cancel_download" has come since the call, whatever came before it (the
// flag stays set after an earlier cancel until the next run clears it).
std::function<bool()> cancel_from_now_on();

// The target's catalogue. With `cancelled`, a cancel while it waits fails it with the client's
// cancel text.
Result<GameVersion> get_version(const ServiceConfig& config,
                                const std::optional<std::string>& target,
                                std::function<bool()> cancelled = {});

// The target's installation folder: the install path joined with "Server" for exactly "server",
// with "Client" for any other target; nothing is created.
std::string target_install_dir(std::string_view install_path, std::string_view target);

// What the manifests of one command may cost together: their bodies share the one manifest cap,
// so that a catalogue naming many large manifests holds no more than one cap's worth of them.
class ManifestBudget {
 public:
  explicit ManifestBudget(std::size_t bytes = framework::limits::kManifestBodyBytes)
      : bytes_(bytes), left_(bytes) {}
  std::size_t bytes() const { return bytes_; }
  std::size_t left() const { return left_; }
  void spend(std::size_t bytes) { left_ -= std::min(bytes, left_); }

 private:
  std::size_t bytes_;
  std::size_t left_;
};

// One package's manifest from the file store, its body counted against `budget`. A status outside
// 2xx fails with "Failed to fetch manifest from " and the URL (the body is not read); a body that
// is no manifest with "error decoding response body"; a plain http URL named by a catalogue that
// came over https is refused before anything is sent, as whoever could change it on its way
// would choose the digests; `cancelled` as for `get_version`.
Result<ManifestData> fetch_manifest(const ServiceConfig& config, const std::string& url,
                                    ManifestBudget& budget, std::function<bool()> cancelled = {});

}  // namespace launcher::game_service
