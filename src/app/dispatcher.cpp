#include "app/dispatcher.hpp"

#include <algorithm>
#include <iterator>
#include <memory>
#include <variant>

#include "app/event_progress_sink.hpp"
#include "commands/auth.hpp"
#include "commands/game.hpp"
#include "commands/settings.hpp"

namespace launcher::app {
namespace {

struct CommandEntry {
  std::string_view name;
  bool reads_arguments;  // the others get their arguments released unread
  std::variant<commands::Handler, commands::DeferredHandler> handler;
};

constexpr CommandEntry kCommands[] = {
    {"login", true, commands::login},
    {"register", true, commands::register_user},
    {"logout", false, commands::logout},
    {"refresh_token", true, commands::refresh_token},
    {"check_version", true, commands::check_version},
    {"get_install_path", true, commands::get_install_path},
    {"check_for_updates", true, commands::check_for_updates},
    {"install_or_update", true, commands::install_or_update},
    {"cancel_download", false, commands::cancel_download},
    {"verify_files", true, commands::verify_files},
    {"launch_game", true, commands::launch_game},
    {"get_settings", false, commands::get_settings},
    {"save_settings", true, commands::save_settings},
};

json::Document argument_object(const std::string& args_json) {
  // A value that is not an object (or not JSON at all) simply has no keys.
  auto parsed = json::parse(args_json);
  return parsed ? std::move(*parsed) : json::Document{};
}

}  // namespace

bool Dispatcher::invoke(framework::Invocation& invocation) {
  const auto entry = std::find_if(std::begin(kCommands), std::end(kCommands),
                                  [&](const CommandEntry& e) { return e.name == invocation.command; });
  if (entry == std::end(kCommands)) return false;

  auto task = [this, entry, resolver = std::move(invocation.resolver),
               window = std::move(invocation.window),
               args = entry->reads_arguments ? std::move(invocation.args_json)
                                             : std::string()]() mutable {
    std::shared_ptr<ProgressSink> sink;
    if (window) sink = std::make_shared<EventProgressSink>(window);
    const commands::Arguments arguments(
        entry->name, entry->reads_arguments ? argument_object(args) : json::Document{},
        std::move(sink));
    commands::Reply reply = [resolver = std::move(resolver)](commands::Answer answer) {
      if (answer) {
        resolver->resolve(std::move(*answer));
      } else {
        resolver->reject(std::move(answer.error()));
      }
    };
    if (const auto* deferred = std::get_if<commands::DeferredHandler>(&entry->handler)) {
      (*deferred)(config_, arguments, std::move(reply));
    } else {
      reply(std::get<commands::Handler>(entry->handler)(config_, arguments));
    }
  };
  runtime_.spawn(std::move(task));
  return true;
}

}  // namespace launcher::app
