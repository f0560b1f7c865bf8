#pragma once
// "updater": the launcher's self-update. A real updater derives from UpdaterPlugin and answers the
// four commands; until one is built, UnavailableUpdater stands in.
//
// setup() receives the context's "updater" section ({"endpoints":[…],"pubkey":"…"}), the package
// version to compare with, and AppControl to end the program once an update is installed. The
// commands are called on the main thread: network and file work belongs on a thread of the
// plug-in's own, which answers through the resolver when it is done (any thread may).

#include <memory>

#include "framework/plugin.hpp"

namespace framework {

class UpdaterPlugin : public Plugin {
 public:
  std::string_view name() const final { return "updater"; }
  bool handle(PluginCall& call) final;

 protected:
  // check → null (no update) or {"rid","currentVersion","version","date","body","rawJson"}.
  virtual void check(const nlohmann::json& args, std::unique_ptr<Resolver> resolver) = 0;
  virtual void download(const nlohmann::json& args, std::unique_ptr<Resolver> resolver) = 0;
  virtual void install(const nlohmann::json& args, std::unique_ptr<Resolver> resolver) = 0;
  // Answers null once the update is installed; the plug-in then ends the program itself.
  virtual void download_and_install(const nlohmann::json& args,
                                    std::unique_ptr<Resolver> resolver) = 0;
};

// Never offers an update; the other commands answer that updates are not available.
class UnavailableUpdater final : public UpdaterPlugin {
 public:
  Status setup(const PluginSetup& setup) override;

 protected:
  void check(const nlohmann::json& args, std::unique_ptr<Resolver> resolver) override;
  void download(const nlohmann::json& args, std::unique_ptr<Resolver> resolver) override;
  void install(const nlohmann::json& args, std::unique_ptr<Resolver> resolver) override;
  void download_and_install(const nlohmann::json& args,
                            std::unique_ptr<Resolver> resolver) override;
};

}  // namespace framework
