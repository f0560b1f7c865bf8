#pragma once
// Starting a program that lives on after the launcher, and waiting for its end. The game is given
// its own session (a console of its own on Windows) so that closing the launcher or its terminal
// never reaches it.

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace launcher::platform {

struct ProcessLaunch {
  std::string program;                 // a real path, as the file system names it
  std::vector<std::string> arguments;  // after the program's own name, each passed as it stands
  std::string working_folder;
};

// A started program. Waiting is optional: a process dropped unwaited is still reaped when it ends.
class StartedProcess {
 public:
  explicit StartedProcess(std::intptr_t handle) : handle_(handle) {}
  StartedProcess(StartedProcess&& other) noexcept : handle_(other.handle_) {
    other.handle_ = kNone;
  }
  StartedProcess& operator=(StartedProcess&& other) noexcept;
  StartedProcess(const StartedProcess&) = delete;
  StartedProcess& operator=(const StartedProcess&) = delete;
  ~StartedProcess();

  long process_id() const;

  // Blocks until the program has ended; its exit code, or the system's error text of the wait.
  Result<int> wait();

 private:
  static constexpr std::intptr_t kNone = -1;
  void release();
  std::intptr_t handle_;  // the system's handle of the process (on POSIX its id), kNone when gone
};

// Starts the program with the launcher's environment and standard streams and nothing else of it.
// A program without its owner's execute permission gets it first: files from the store carry no
// mode. A refusal to start gives the system's error text.
Result<StartedProcess> start_process(const ProcessLaunch& launch);

}  // namespace launcher::platform
