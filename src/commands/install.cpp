/*
 * Decodes window, install path and optional target, in that order, before starting an
 * installation, and cancels through a flag of the download manager.
 */
#include "commands/game.hpp"
#include "services/download_manager.hpp"
#include "services/game_install.hpp"

namespace launcher::commands {

Answer install_or_update(const ServiceConfig& config, const Arguments& arguments) {
  auto window = arguments.calling_window();
  if (!window) return refused(window.error());
  auto install_path = arguments.required_text("installPath");
  if (!install_path) return refused(install_path.error());
  auto target = arguments.optional_text("target");
  if (!target) return refused(target.error());
  // The first dereference opens the result, the second the shared pointer, which `calling_window`
  // does not return as null.
  auto installed = game_service::install_or_update(config, **window, *install_path, *target);
  if (!installed) return failed("Install/update failed: ", installed.error());
  return reply_null();
}

Answer cancel_download(const ServiceConfig&, const Arguments&) {
  // The old value is ignored, so a repeated cancel gets the same reply.
  download_manager::download_cancelled.exchange(true);
  return reply_null();
}

}  // namespace launcher::commands
