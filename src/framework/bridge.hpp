#pragma once
// The page's calls come in here (main thread) and leave through the page channel: permission
// check, then the built-in plug-ins, the registered plug-ins or the application's handler.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invocation.hpp"
#include "framework/page_channel.hpp"
#include "framework/permissions.hpp"
#include "framework/plugin.hpp"

namespace framework {

// The platform's window as the built-in "window" plug-in sees it. Main thread only.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void close() = 0;
  virtual void toggle_maximize() = 0;
  // A read-only property by its command name ("title", "is_visible", "inner_size", …); nothing when
  // this platform cannot tell it.
  virtual std::optional<nlohmann::json> property(std::string_view getter) = 0;
};

struct BridgeSetup {
  std::string window_label;
  PermissionList permissions;
  std::string product_name;
  std::string identifier;
  std::string version;
  std::vector<std::unique_ptr<Plugin>> plugins;  // already set up
  InvokeHandler invoke_handler;
};

class Bridge {
 public:
  // `wake` as for PageChannel: it must get take_script() called on the main thread.
  Bridge(BridgeSetup setup, WindowHost& window, std::function<void()> wake);
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // One message of the page's "ipc" handler. `from_local_origin` is false for any page that was not
  // served from the embedded assets; such a page may call nothing at all.
  void on_message(std::string_view text, bool from_local_origin);
  void on_new_page();
  // Nothing reaches the page any more; the application's emitter answers false from now on.
  void on_window_closed();
  // As for PageChannel: one script at a time, the next once the page `page` has finished it.
  std::string take_script();
  std::uint64_t page() const;
  void script_done(std::uint64_t page);
  std::shared_ptr<EventEmitter> window_events() const { return window_events_; }

 private:
  struct Call;
  void route_plugin(Call& call, std::string_view plugin, std::string_view command);
  void handle_event_command(Call& call, std::string_view command);
  void handle_window_command(Call& call, std::string_view command);
  void handle_app_command(Call& call, std::string_view command);

  BridgeSetup setup_;
  WindowHost& window_;
  std::shared_ptr<PageChannel> channel_;
  std::shared_ptr<EventEmitter> window_events_;
};

}  // namespace framework
