/*
 * Looks a command name up in a constant table and runs the handler found there as a task on the
 * runtime. `invoke` takes the resolver, window and argument text out of the invocation only after
 * a match, so an unknown name leaves it untouched. The task builds the arguments, then answers
 * with the handler's return value or gives a deferred handler a callback. Task, callback and a
 * failed spawn all report to one shared `CallAnswer`, where the first answer counts.
 */
#include "app/dispatcher.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <variant>

#include "app/call_answer.hpp"
#include "app/event_progress_sink.hpp"
#include "commands/auth.hpp"
#include "commands/error_prefixes.hpp"
#include "commands/game.hpp"
#include "commands/settings.hpp"

namespace launcher::app {
namespace {

using Lane = TaskRuntime::Lane;

struct CommandEntry {
  std::string_view name;
  bool reads_arguments;  // the others get their arguments released unread
  // The function's own signature picks the alternative: one returning `Answer` is held as a
  // `Handler`, one taking a `Reply` as a `DeferredHandler`.
  std::variant<commands::Handler, commands::DeferredHandler> handler;
  std::string_view failure_prefix;
  Lane lane;  // instant: no file, no network, nothing to wait for
};

// Static storage lets a task keep a pointer to its entry, and lets `CallAnswer` and `Arguments`
// hold views of its strings without copying.
constexpr CommandEntry kCommands[] = {
    {"login", true, commands::login, commands::prefix::kLogin, Lane::General},
    {"register", true, commands::register_user, commands::prefix::kRegister, Lane::General},
    {"logout", false, commands::logout, commands::prefix::kLogout, Lane::General},
    {"refresh_token", true, commands::refresh_token, commands::prefix::kRefreshToken,
     Lane::General},
    {"check_version", true, commands::check_version, commands::prefix::kCheckVersion,
     Lane::General},
    {"get_install_path", true, commands::get_install_path, commands::prefix::kGetInstallPath,
     Lane::Instant},
    {"check_for_updates", true, commands::check_for_updates, commands::prefix::kCheckForUpdates,
     Lane::General},
    {"install_or_update", true, commands::install_or_update, commands::prefix::kInstallOrUpdate,
     Lane::General},
    {"cancel_download", false, commands::cancel_download, commands::prefix::kCancelDownload,
     Lane::Instant},
    {"verify_files", true, commands::verify_files, commands::prefix::kVerifyFiles, Lane::General},
    {"launch_game", true, commands::launch_game, commands::prefix::kLaunchGame, Lane::General},
    {"get_settings", false, commands::get_settings, commands::prefix::kGetSettings, Lane::General},
    {"save_settings", true, commands::save_settings, commands::prefix::kSaveSettings,
     Lane::General},
};

json::Document argument_object(const std::string& args_json) {
  // A value that is not an object (or not JSON at all) simply has no keys.
  auto parsed = json::parse(args_json);
  return parsed ? std::move(*parsed) : json::Document{};
}

}  // namespace

// True means the call was taken over, not that it succeeded; later failures reach the page through
// the resolver.
bool Dispatcher::invoke(framework::Invocation& invocation) {
  const auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CommandEntry& e) { return e.name == invocation.command; });
  if (entry == std::end(kCommands)) return false;

  const auto call =
      std::make_shared<CallAnswer>(std::move(invocation.resolver), entry->failure_prefix);
  // The task may run after `invoke` has returned, so it owns what it took from the invocation.
  // `this` is a plain pointer: the dispatcher must outlive its queued tasks, which read `config_`.
  auto task = [this, entry, call, window = std::move(invocation.window),
               args = entry->reads_arguments ? std::move(invocation.args_json)
                                             : std::string()]() mutable {
    // The task's edge: whatever the command throws, even after its work has begun, is its answer.
    try {
      std::shared_ptr<ProgressSink> sink;
      // Without a window the sink stays null, and `calling_window` refuses the commands that ask
      // for it.
      if (window) sink = std::make_shared<EventProgressSink>(window);
      const commands::Arguments arguments(
          entry->name, entry->reads_arguments ? argument_object(args) : json::Document{},
          std::move(sink));
      // A deferred handler may return before there is an answer; the callback's own copy of `call`
      // keeps the call open until then.
      if (const auto* deferred = std::get_if<commands::DeferredHandler>(&entry->handler)) {
        (*deferred)(config_, arguments,
                    [call](commands::Answer answer) { call->answer(std::move(answer)); });
      } else {
        call->answer(std::get<commands::Handler>(entry->handler)(config_, arguments));
      }
    } catch (...) {
      call->fail(std::current_exception());
    }
  };
  try {
    runtime_.spawn(std::move(task), entry->lane);
  } catch (...) {
    // The task was moved away, but this copy of `call` still reaches the resolver.
    call->fail(std::current_exception());
  }
  return true;
}

}  // namespace launcher::app
