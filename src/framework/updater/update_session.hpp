#pragma once
// The updater plug-in's state between the page's calls: "check" hands out a resource id for each
// offer, and "download_and_install" {"rid": R} installs the offer behind it. Thread-safe; both
// calls block on the network, so the plug-in runs them off the main thread.

#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "framework/result.hpp"
#include "framework/updater/update_feed.hpp"
#include "framework/updater/updater_settings.hpp"

namespace framework::updater {

class UpdateSession {
 public:
  // A broken setting does not stop the launcher: every call then fails with its text.
  // Without `install_target` the running executable is replaced.
  explicit UpdateSession(Result<UpdaterSettings> settings,
                         std::optional<std::filesystem::path> install_target = std::nullopt);

  // The page's answer as JSON text: "null", or the update handle with a new "rid".
  Result<std::string> check();

  // `args` is the page's argument object. On success the new executable is in place and the
  // caller ends the program.
  Status download_and_install(const nlohmann::json& args);

 private:
  Result<UpdaterSettings> settings_;
  std::optional<std::filesystem::path> install_target_;
  std::mutex mutex_;  // guards the two members below
  long long next_resource_id_ = 1;
  std::map<long long, UpdateOffer> offers_;
};

}  // namespace framework::updater
