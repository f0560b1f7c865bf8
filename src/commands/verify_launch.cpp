/*
 * Reads the arguments for verification and launch, then hands the work to the game service.
 * Arguments are checked in order, and the first bad one ends the command before the service is
 * called. Verification returns its answer; a launch delivers it through `reply`, at once on an
 * early failure or else from the end-of-game callback.
 */
#include "commands/game.hpp"
#include "core/records/launch_result.hpp"
#include "services/game_launch.hpp"
#include "services/integrity_check.hpp"

namespace launcher::commands {

Answer verify_files(const ServiceConfig& config, const Arguments& arguments) {
  auto window = arguments.calling_window();
  if (!window) return refused(window.error());
  auto install_path = arguments.required_text("installPath");
  if (!install_path) return refused(install_path.error());
  auto target = arguments.optional_text("target");
  // Optional text can still fail to read; only that error is refused.
  if (!target) return refused(target.error());

  if (auto verified = game_service::verify_files(config, **window, *install_path, *target);
      !verified) {
    return failed("Verify failed: ", verified.error());
  }
  return reply_null();
}

void launch_game(const ServiceConfig& config, const Arguments& arguments, Reply reply) {
  constexpr const char* kPrefix = "Failed to launch game: ";
  auto window = arguments.calling_window();
  if (!window) return reply(refused(window.error()));
  auto token = arguments.required_text("token");
  if (!token) return reply(refused(token.error()));
  auto install_path = arguments.required_text("installPath");
  if (!install_path) return reply(refused(install_path.error()));
  auto target = arguments.optional_text("target");
  if (!target) return reply(refused(target.error()));

  auto game = game_service::start_game(config, **window, *token, *install_path, *target);
  if (!game) return reply(failed(kPrefix, game.error()));
  // `reply` moves into the callback, so nothing after this call may use it.
  game_service::await_game_end(std::move(*game), [reply = std::move(reply)](Status ended) mutable {
    // The parameter `reply` hides the function of that name, hence the qualified call.
    reply(ended ? commands::reply(LaunchResult{}) : failed(kPrefix, ended.error()));
  });
}

}  // namespace launcher::commands
