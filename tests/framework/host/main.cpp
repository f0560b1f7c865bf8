// A stand-in program for the window smoke test: the real shell with the real plug-ins, a test
// page and a handler that knows a few test commands.
//
//   framework_test_host --api-origin http://127.0.0.1:PORT
//
// It prints "REPORT <json>" when the page reports. A line "close" or "restart" on standard input
// becomes the event "host-close" or "host-restart" to the page, which then closes the window or
// restarts the program through the plug-ins.

#include <cstdio>
#include <iostream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <thread>

#include "framework/application.hpp"
#include "framework/embedded_asset_table.hpp"
#include "framework/process_plugin.hpp"
#include "framework/shell_plugin.hpp"
#include "framework/updater_plugin.hpp"
#include "window_icon.hpp"
#include "window_permissions.hpp"

namespace {

class LastWindow {
 public:
  void remember(const std::shared_ptr<framework::EventEmitter>& window) {
    std::lock_guard lock(mutex_);
    if (window) window_ = window;
  }
  std::shared_ptr<framework::EventEmitter> get() {
    std::lock_guard lock(mutex_);
    return window_;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<framework::EventEmitter> window_;
};

framework::Context test_context() {
  framework::Context context;
  context.identifier = "com.tallgrove.framework-test-host";
  context.product_name = "Framework test host";
  context.window.title = "Framework test host";
  context.window_icon = {launcher::config::kWindowIconSize, launcher::config::kWindowIconSize,
                         launcher::config::kWindowIconRgba};
  context.assets = framework::embedded_asset_table();
  context.permissions = {std::string(launcher::config::kMainWindowLabel),
                         launcher::config::kMainWindowAllowedCommands};
  context.package = {"Framework test host", "0.1.0"};
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  std::string api_origin = "http://127.0.0.1:9";
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string_view(argv[i]) == "--api-origin") api_origin = argv[i + 1];
  }

  auto last_window = std::make_shared<LastWindow>();
  std::thread([last_window] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line != "close" && line != "restart") continue;
      if (auto window = last_window->get()) window->emit("host-" + line, "null");
    }
  }).detach();

  auto handler = [last_window, api_origin](framework::Invocation& call) {
    last_window->remember(call.window);
    if (call.command == "echo") {
      call.resolver->resolve(call.args_json);
    } else if (call.command == "api_origin") {
      call.resolver->resolve(nlohmann::json(api_origin).dump());
    } else if (call.command == "report") {
      std::printf("REPORT %s\n", call.args_json.c_str());
      std::fflush(stdout);
      call.resolver->resolve("null");
    } else if (call.command == "burst") {
      // Events and the reply come from a worker thread, as a real command's would.
      auto args = nlohmann::json::parse(call.args_json, nullptr, false);
      const int count = args.is_object() ? args.value("count", 0) : 0;
      std::thread([count, window = call.window, resolver = std::move(call.resolver)] {
        for (int i = 0; i < count; ++i) window->emit("burst", "{\"n\":" + std::to_string(i) + "}");
        resolver->resolve(std::to_string(count));
      }).detach();
    } else {
      return false;
    }
    return true;
  };

  auto result = framework::ApplicationBuilder()
                    .plugin(framework::make_shell_plugin())
                    .plugin(std::make_unique<framework::UnavailableUpdater>())
                    .plugin(framework::make_process_plugin())
                    .invoke_handler(handler)
                    .run(test_context());
  if (!result) {
    std::fprintf(stderr, "running the application failed: %s\n", result.error().message.c_str());
    return 101;
  }
  return *result;
}
