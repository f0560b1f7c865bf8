#include "framework/updater/signed_updater_plugin.hpp"

#include <thread>

#include "framework/updater/update_session.hpp"

namespace framework {
namespace {

class SignedUpdater final : public UpdaterPlugin {
 public:
  explicit SignedUpdater(std::optional<std::string> extra_ca_file)
      : extra_ca_file_(std::move(extra_ca_file)) {}

  Status setup(const PluginSetup& setup) override {
    app_ = setup.app;
    auto settings = updater::read_updater_settings(setup.config_json, setup.package.version);
    if (settings) settings->extra_ca_file = extra_ca_file_;
    session_ = std::make_shared<updater::UpdateSession>(std::move(settings));
    return {};
  }

 protected:
  // Both calls wait on the network, so they run off the main thread.
  void check(const nlohmann::json&, std::unique_ptr<Resolver> resolver) override {
    std::thread([session = session_, resolver = std::move(resolver)] {
      auto answer = session->check();
      if (answer) {
        resolver->resolve(std::move(*answer));
      } else {
        resolver->reject(answer.error().message);
      }
    }).detach();
  }

  void download_and_install(const nlohmann::json& args,
                            std::unique_ptr<Resolver> resolver) override {
    std::thread([session = session_, app = app_, args, resolver = std::move(resolver)] {
      auto installed = session->download_and_install(args);
      if (!installed) {
        resolver->reject(installed.error().message);
        return;
      }
      resolver->resolve("null");
      // The new build is in place of the old one: start it, so the player sees it at once.
      app->restart();
    }).detach();
  }

  void download(const nlohmann::json&, std::unique_ptr<Resolver> resolver) override {
    resolver->reject("updater download without install is not supported; use download_and_install");
  }
  void install(const nlohmann::json&, std::unique_ptr<Resolver> resolver) override {
    resolver->reject("updater install without download is not supported; use download_and_install");
  }

 private:
  std::optional<std::string> extra_ca_file_;
  std::shared_ptr<AppControl> app_;
  std::shared_ptr<updater::UpdateSession> session_;
};

}  // namespace

std::unique_ptr<Plugin> make_signed_updater_plugin(std::optional<std::string> extra_ca_file) {
  return std::make_unique<SignedUpdater>(std::move(extra_ca_file));
}

}  // namespace framework
