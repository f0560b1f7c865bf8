#pragma once
// What the shell hands the application for one call of a non-plugin command from the page.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace framework {

// Answers one call; exactly one of the two is called, once, from any thread.
class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual void resolve(std::string reply_json) = 0;
  virtual void reject(std::string error_text) = 0;
};

// Sends named events to the application's pages. Thread-safe and non-blocking; returns false when
// the event could not be queued (callers are free to ignore it).
class EventEmitter {
 public:
  virtual ~EventEmitter() = default;
  virtual bool emit(std::string_view event, std::string payload_json) = 0;
  // For running figures, of which a page that has fallen behind needs only the latest: a newer
  // event of the same name and key may take the place of one still waiting for the page. An
  // emitter that never falls behind sends each one.
  virtual bool emit_replaceable(std::string_view event, std::string_view /*key*/,
                                std::string payload_json) {
    return emit(event, std::move(payload_json));
  }
};

struct Invocation {
  std::string command;
  std::string args_json;                 // the argument object exactly as the page sent it
  std::shared_ptr<EventEmitter> window;  // the calling window; null when the caller has none
  std::unique_ptr<Resolver> resolver;
};

// Returns false when it does not know the name; the shell then answers "Command X not found".
using InvokeHandler = std::function<bool(Invocation&)>;

}  // namespace framework

namespace framework {

// The shell's answer to a call whose name no handler knows.
inline std::string unknown_command_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

}  // namespace framework
