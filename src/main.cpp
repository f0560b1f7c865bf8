// The launcher: one window showing the embedded page, whose calls reach the launcher's commands.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "app/app_context.hpp"
#include "app/dispatcher.hpp"
#include "app/task_runtime.hpp"
#include "app_identity.hpp"
#include "build_settings.hpp"
#include "framework/application.hpp"
#include "framework/embedded_asset_table.hpp"
#include "framework/process_plugin.hpp"
#include "framework/shell_plugin.hpp"
#include "framework/updater/signed_updater_plugin.hpp"
#include "platform/named_thread.hpp"

namespace {

constexpr int kFatalExitCode = 101;
// 8 * 1024 * 1024 is 8388608 bytes. The error text in main() spells the size out as 8MiB, so the
// two must change together.
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// Ends the process at once: command tasks still running are abandoned where they stand.
[[noreturn]] void end_process(int code) {
  // _exit() does not flush the stdio buffers, so without these calls buffered output, such as a
  // last error message, could be lost. It also skips destructors and atexit handlers.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

// An empty build setting becomes no value, so the updater never receives an empty path.
std::optional<std::string> test_update_ca_file() {
  if (launcher::build::kTestUpdateCaFile[0] == '\0') return std::nullopt;
  return std::string(launcher::build::kTestUpdateCaFile);
}

}  // namespace

int main() {
  launcher::http::initialize();

  launcher::ServiceConfig config;
  config.api_base_url = std::string(launcher::build::kApiOrigin) + "/api";
  // Without a single thread no command could ever be answered: that ends the start-up.
  std::optional<launcher::app::TaskRuntime> runtime;
  try {
    runtime.emplace();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "unable to create the command threads: %s\n", error.what());
    end_process(kFatalExitCode);
  }
  // Declared after the runtime it refers to, and captured by reference in the handler below, so
  // both must live for as long as the application runs.
  launcher::app::Dispatcher dispatcher(config, *runtime);

  framework::ApplicationBuilder builder;
  builder.plugin(framework::make_shell_plugin())
      .plugin(framework::make_signed_updater_plugin(test_update_ca_file()))
      .plugin(framework::make_process_plugin())
      .invoke_handler(
          [&dispatcher](framework::Invocation& invocation) { return dispatcher.invoke(invocation); });

  // The lambda writes these two locals from another thread, and they are read without a lock as
  // soon as the call returns. This depends on run_on_named_thread() coming back only once the
  // lambda has finished.
  std::optional<framework::Context> context;
  bool context_failed = false;
  const auto started = launcher::platform::run_on_named_thread(
      "app-context", kContextThreadStack, [&] {
        // The exception is caught on the thread that raised it and carried over as a flag, so that
        // main() can report it and choose the exit code.
        try {
          context = launcher::app::generate_app_context(framework::embedded_asset_table());
        } catch (const std::exception&) {
          context_failed = true;
        }
      });
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n",
                 started.error().message.c_str());
    end_process(kFatalExitCode);
  }
  // A failed start of the thread was handled above; this covers a thread that ran but left no
  // context. The test also guards the dereference below.
  if (context_failed || !context) {
    std::fprintf(stderr, "The generated application context failed during its creation\n");
    end_process(kFatalExitCode);
  }

  auto exit_code = builder.run(std::move(*context));
  if (!exit_code) {
    std::fprintf(stderr, "error while running the application: %s\n",
                 exit_code.error().message.c_str());
    end_process(kFatalExitCode);
  }
  // Leaving this way rather than by return means the dispatcher and the runtime are not destroyed,
  // so the exit does not wait for their tasks.
  end_process(*exit_code);
}
