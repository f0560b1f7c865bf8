#include "framework/updater/signed_updater_plugin.hpp"

#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "framework/updater/update_session.hpp"

namespace framework {
namespace {

// Runs `job` with the call's resolver on a thread of its own. When the system refuses a thread
// the call is refused instead, and nothing else is affected.
template <class Job>
void answer_on_thread(std::unique_ptr<Resolver> resolver, Job job) {
  auto shared = std::make_shared<std::unique_ptr<Resolver>>(std::move(resolver));
  try {
    std::thread([shared, job = std::move(job)]() mutable {
      // The thread's edge: a fault of one call ends that call, never the program.
      try {
        job(**shared);
      } catch (const std::exception& error) {
        (*shared)->reject(std::string("the updater failed: ") + error.what());
      } catch (...) {
        (*shared)->reject("the updater failed");
      }
    }).detach();
  } catch (const std::system_error& error) {
    (*shared)->reject(std::string("unable to start a thread for the updater: ") + error.what());
  }
}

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
    answer_on_thread(std::move(resolver), [session = session_](Resolver& resolver) {
      auto answer = session->check();
      if (answer) {
        resolver.resolve(std::move(*answer));
      } else {
        resolver.reject(answer.error().message);
      }
    });
  }

  void download_and_install(const nlohmann::json& args,
                            std::unique_ptr<Resolver> resolver) override {
    auto install = [session = session_, app = app_, args](Resolver& resolver) {
      auto installed = session->download_and_install(args);
      if (!installed) {
        resolver.reject(installed.error().message);
        return;
      }
      resolver.resolve("null");
      // The new build is in place of the old one: start it, so the player sees it at once.
      app->restart();
    };
    answer_on_thread(std::move(resolver), std::move(install));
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
