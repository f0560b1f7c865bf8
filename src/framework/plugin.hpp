#pragma once
// Plug-ins answer the page's "plugin:NAME|COMMAND" calls once the permission list allowed them.

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "framework/context.hpp"
#include "framework/invocation.hpp"
#include "framework/result.hpp"

namespace framework {

// What the running program offers its plug-ins. Every member may be called from any thread.
class AppControl {
 public:
  virtual ~AppControl() = default;
  // Ends the event loop; the run returns `code`.
  virtual void exit(int code) = 0;
  // Ends the event loop, then starts the same executable with the same arguments in its place.
  virtual void restart() = 0;
  // Hands the address to the desktop's default handler; `done` is called once, on any thread.
  virtual void open_external(std::string url, std::function<void(Status)> done) = 0;
};

struct PluginSetup {
  std::string_view config_json;  // the plug-in's section of the context, "" when it has none
  const PackageInfo& package;
  std::shared_ptr<AppControl> app;
};

struct PluginCall {
  std::string_view command;    // the part after "|"
  const nlohmann::json& args;  // an object (an empty one when the page sent none)
  std::unique_ptr<Resolver> resolver;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Called on the main thread before the window is created; a failure ends the run.
  virtual Status setup(const PluginSetup& setup) = 0;
  // Called on the main thread. Returns false when the plug-in does not offer the command; it must
  // then leave the resolver alone.
  virtual bool handle(PluginCall& call) = 0;
};

}  // namespace framework
