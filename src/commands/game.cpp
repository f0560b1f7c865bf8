#include "commands/game.hpp"

#include "platform/default_install_path.hpp"
#include "services/game_service.hpp"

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

}  // namespace launcher::commands
