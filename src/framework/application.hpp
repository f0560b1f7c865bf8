#pragma once
// The shell's public entry: register plug-ins and the command handler, then run with the context.
//
//   auto exit_code = framework::ApplicationBuilder()
//                        .plugin(framework::make_shell_plugin())
//                        .plugin(std::make_unique<framework::UnavailableUpdater>())
//                        .plugin(framework::make_process_plugin())
//                        .invoke_handler(dispatcher)
//                        .run(std::move(context));

#include <memory>
#include <vector>

#include "framework/context.hpp"
#include "framework/invocation.hpp"
#include "framework/plugin.hpp"
#include "framework/result.hpp"

namespace framework {

class ApplicationBuilder {
 public:
  // Plug-ins are set up in the order they are registered; a name may be registered once.
  ApplicationBuilder& plugin(std::unique_ptr<Plugin> plugin);
  // Replaces the handler held before.
  ApplicationBuilder& invoke_handler(InvokeHandler handler);

  // Creates the window of the context and runs its event loop on the calling thread (the main
  // thread) until the window closes (0) or a plug-in ends the program with a code. A failure to
  // create the application, the window or its web view is an error.
  Result<int> run(Context context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
};

}  // namespace framework
