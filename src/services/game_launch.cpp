/*
 * Starts the installed game after a quick check and repair, and watches it until it ends. Starting
 * runs in strict order: catalogue, repair, executable, process, with each failure returned before
 * the next step, while progress goes to the window. Watching is separate: the caller hands the
 * running process to `await_game_end`, which gives the outcome to a callback.
 */
#include "services/game_launch.hpp"

#include <memory>
#include <system_error>
#include <thread>

#include "core/path_join.hpp"
#include "core/thrown_error.hpp"
#include "platform/files.hpp"
#include "services/file_manager.hpp"
#include "services/game_service.hpp"
#include "services/integrity_check.hpp"
#include "services/progress.hpp"
#include "services/target.hpp"

namespace launcher::game_service {
namespace {

// The order is the preference: with both files present, "Game.exe" is started.
constexpr const char* kExecutableNames[] = {"Game.exe", "TallGrove.exe"};

DownloadProgress bare_progress(std::string status, float percent) {
  DownloadProgress progress;
  progress.progress_percent = percent;
  progress.status = std::move(status);
  return progress;
}

// Keeps the process and its callback in one object, so the same wait can run on a new thread or,
// failing that, on the caller's.
struct GameWatch {
  platform::StartedProcess game;
  std::move_only_function<void(Status)> ended;

  void run() {
    Status status;
    try {
      // The code itself does not matter: any end is a normal end.
      if (auto exit_code = game.wait(); !exit_code) status = std::unexpected(exit_code.error());
    } catch (...) {
      status = std::unexpected(thrown_error(std::current_exception()));
    }
    // Called outside the `try`, so an exception from the callback is not taken for a failed wait
    // and does not lead to a second call.
    ended(std::move(status));
  }
};

}  // namespace

std::optional<std::string> find_game_executable(std::string_view folder) {
  for (const char* name : kExecutableNames) {
    std::string path = join_path(folder, name);
    if (platform::file_info(path)) return path;
  }
  return std::nullopt;
}

Result<platform::StartedProcess> start_game(const ServiceConfig& config, ProgressSink& window,
                                            const std::string& token, std::string_view install_path,
                                            const std::optional<std::string>& target) {
  const std::string normalized = normalize_target(target);
  const std::string folder = target_install_dir(install_path, normalized);

  DownloadProgress first = bare_progress("verifying", 0.0f);
  // Holds the target's name here, as no single package is being worked on yet.
  first.current_package = normalized;
  emit_progress(window, first);

  auto version = get_version(config, normalized);
  if (!version) return std::unexpected(version.error());
  if (!version->available || version->packages.empty()) {
    return fail("No game packages available on server");
  }
  auto repaired = check_and_repair(config, folder, *version, /*full=*/false, window);
  if (!repaired) return std::unexpected(repaired.error());
  // Sent only when something was repaired; otherwise this function goes from "verifying" to
  // "launched" without it.
  if (*repaired) emit_progress(window, bare_progress("complete", 100.0f));

  // Looked up after the repair, which may have just restored the executable.
  auto executable = find_game_executable(folder);
  if (!executable) return fail("No executable found in " + folder);
  auto program = platform::native_path(*executable);
  if (!program) return std::unexpected(program.error());
  // Both paths are converted before the start, so a path that cannot be converted leaves no
  // process running.
  auto working_folder = platform::native_path(folder);
  if (!working_folder) return std::unexpected(working_folder.error());

  auto game = platform::start_process({*program, {"--token", token}, *working_folder});
  if (!game) return std::unexpected(game.error());
  emit_progress(window, bare_progress(launched_status(), 100.0f));
  return game;
}

void await_game_end(platform::StartedProcess game, std::move_only_function<void(Status)> ended) {
  // Shared rather than moved into the thread's function: if creating the thread throws, this copy
  // still holds the process and callback for the fallback below.
  auto watch = std::make_shared<GameWatch>(std::move(game), std::move(ended));
  try {
    std::thread([watch] {
      // An exception that left a thread's function would end the whole launcher through
      // `std::terminate`.
      try {
        watch->run();
      } catch (...) {
        // A throw from `ended` stops here; the call it was to answer is answered by its owner.
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: waiting here holds a worker, but the answer still comes.
    watch->run();
  }
}

}  // namespace launcher::game_service
