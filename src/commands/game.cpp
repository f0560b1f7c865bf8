#include "commands/game.hpp"

#include "platform/default_install_path.hpp"
#include "services/game_service.hpp"
#include "services/update_check.hpp"

namespace launcher::commands {

Answer check_version(const ServiceConfig& config, const Arguments& arguments) {
  auto target = arguments.optional_text("target");
  if (!target) return refused(target.error());
  auto version = game_service::get_version(config, *target);
  if (!version) return failed("Failed to check version: ", version.error());
  return reply(*version);
}

Answer get_install_path(const ServiceConfig&, const Arguments& arguments) {
  if (auto target = arguments.optional_text("target"); !target) return refused(target.error());
  return reply_text(platform::kDefaultInstallPath);
}

Answer check_for_updates(const ServiceConfig& config, const Arguments& arguments) {
  auto window = arguments.calling_window();
  if (!window) return refused(window.error());
  auto install_path = arguments.required_text("installPath");
  if (!install_path) return refused(install_path.error());
  auto target = arguments.optional_text("target");
  if (!target) return refused(target.error());

  auto result = game_service::check_for_updates(config, *install_path, *target, **window);
  if (!result) return failed("Failed to check for updates: ", result.error());
  return reply(*result);
}

}  // namespace launcher::commands
