#include "framework/updater_plugin.hpp"

#include <utility>

namespace framework {
namespace {

constexpr char kUnavailable[] = "Updates are not available in this build of the launcher";

}  // namespace

// The resolver is moved only in a branch that matches; for an unknown command the call is left
// untouched and the result is false. True means that the command was taken, not that it succeeded:
// the answer may come later from another thread.
bool UpdaterPlugin::handle(PluginCall& call) {
  if (call.command == "check") {
    check(call.args, std::move(call.resolver));
  } else if (call.command == "download") {
    download(call.args, std::move(call.resolver));
  } else if (call.command == "install") {
    install(call.args, std::move(call.resolver));
  } else if (call.command == "download_and_install") {
    download_and_install(call.args, std::move(call.resolver));
  } else {
    return false;
  }
  return true;
}

Status UnavailableUpdater::setup(const PluginSetup&) { return {}; }

void UnavailableUpdater::check(const nlohmann::json&, std::unique_ptr<Resolver> resolver) {
  resolver->resolve("null");
}

void UnavailableUpdater::download(const nlohmann::json&, std::unique_ptr<Resolver> resolver) {
  resolver->reject(kUnavailable);
}

void UnavailableUpdater::install(const nlohmann::json&, std::unique_ptr<Resolver> resolver) {
  resolver->reject(kUnavailable);
}

void UnavailableUpdater::download_and_install(const nlohmann::json&,
                                              std::unique_ptr<Resolver> resolver) {
  resolver->reject(kUnavailable);
}

}  // namespace framework
