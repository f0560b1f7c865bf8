/*
 * Runs the commands on the game and its installation. Those that work on installed files first
 * collect their arguments through `installation_arguments`, then call `game_service` with the
 * window as progress sink and put their prefix before a service failure. Argument errors return
 * before any service call and carry no prefix. `launch_game` alone does not answer by returning:
 * it passes its `Reply` on to the wait for the game's end.
 */
#include "commands/game.hpp"

#include "commands/error_prefixes.hpp"
#include "core/records/launch_result.hpp"
#include "platform/default_install_path.hpp"
#include "services/download_manager.hpp"
#include "services/game_install.hpp"
#include "services/game_launch.hpp"
#include "services/game_service.hpp"
#include "services/integrity_check.hpp"
#include "services/update_check.hpp"

namespace launcher::commands {
namespace {

// The arguments every command on an installation reads first, in this order.
struct InstallationArguments {
  // Not null once `installation_arguments` has succeeded, so the commands dereference it
  // unchecked.
  std::shared_ptr<ProgressSink> window;
  std::string install_path;
  std::optional<std::string> target;
};

// `token` is both switch and output: null skips that key, otherwise the text is required and
// stored there. The reading order decides which refusal is seen, so a launch lacking both `token`
// and `installPath` is refused for `token`.
Result<InstallationArguments> installation_arguments(const Arguments& arguments,
                                                     std::optional<std::string>* token = nullptr) {
  auto window = arguments.calling_window();
  if (!window) return std::unexpected(window.error());
  if (token) {
    auto text = arguments.required_text("token");
    if (!text) return std::unexpected(text.error());
    *token = std::move(*text);
  }
  auto install_path = arguments.required_text("installPath");
  if (!install_path) return std::unexpected(install_path.error());
  auto target = arguments.optional_text("target");
  if (!target) return std::unexpected(target.error());
  return InstallationArguments{std::move(*window), std::move(*install_path), std::move(*target)};
}

}  // namespace

Answer check_version(const ServiceConfig& config, const Arguments& arguments) {
  auto target = arguments.optional_text("target");
  if (!target) return refused(target.error());
  auto version = game_service::get_version(config, *target);
  if (!version) return failed(prefix::kCheckVersion, version.error());
  return reply(*version);
}

Answer get_install_path(const ServiceConfig&, const Arguments& arguments) {
  // The value is not used, yet a `target` that cannot be decoded still refuses the call; an absent
  // one does not.
  if (auto target = arguments.optional_text("target"); !target) return refused(target.error());
  return reply_text(platform::kDefaultInstallPath);
}

Answer check_for_updates(const ServiceConfig& config, const Arguments& arguments) {
  auto args = installation_arguments(arguments);
  if (!args) return refused(args.error());
  auto result = game_service::check_for_updates(config, args->install_path, args->target,
                                                *args->window);
  if (!result) return failed(prefix::kCheckForUpdates, result.error());
  return reply(*result);
}

Answer install_or_update(const ServiceConfig& config, const Arguments& arguments) {
  auto args = installation_arguments(arguments);
  if (!args) return refused(args.error());
  auto installed =
      game_service::install_or_update(config, *args->window, args->install_path, args->target);
  if (!installed) return failed(prefix::kInstallOrUpdate, installed.error());
  return reply_null();
}

Answer cancel_download(const ServiceConfig&, const Arguments&) {
  // One shared object carries the signal, with nothing to name a particular download, and the
  // reply is null without a check that one is running.
  download_manager::download_cancelled.cancel();
  return reply_null();
}

Answer verify_files(const ServiceConfig& config, const Arguments& arguments) {
  auto args = installation_arguments(arguments);
  if (!args) return refused(args.error());
  auto verified =
      game_service::verify_files(config, *args->window, args->install_path, args->target);
  if (!verified) return failed(prefix::kVerifyFiles, verified.error());
  return reply_null();
}

// Each early exit returns right after replying, and past them `reply` is moved into the callback,
// so no path here uses it twice.
void launch_game(const ServiceConfig& config, const Arguments& arguments, Reply reply) {
  std::optional<std::string> token;
  auto args = installation_arguments(arguments, &token);
  if (!args) return reply(refused(args.error()));

  // `*token` is set at this point, because the helper succeeds only after storing it.
  auto game = game_service::start_game(config, *args->window, *token, args->install_path,
                                       args->target);
  if (!game) return reply(failed(prefix::kLaunchGame, game.error()));
  // The answer waits for the game's end, which another thread watches: no worker is held.
  game_service::await_game_end(std::move(*game), [reply = std::move(reply)](Status ended) mutable {
    // `reply` is the captured callable here, hence the qualified name for the function that builds
    // the JSON. Neither `config` nor `arguments` is captured, as the task's `arguments` may be
    // gone when the game ends.
    reply(ended ? commands::reply(LaunchResult{}) : failed(prefix::kLaunchGame, ended.error()));
  });
}

}  // namespace launcher::commands
