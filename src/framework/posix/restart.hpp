#pragma once
// Replaces the running program by a fresh start of its executable with the same arguments.

#include <string>

#include "framework/result.hpp"

namespace framework::posix {

// The path of the running program's file, to be read at start-up: once a self-update has renamed
// a new build over that path, /proc/self/exe names the old, unlinked file instead.
std::string executable_path();

// Returns only when the new start failed.
Status restart_process(const std::string& executable);

}  // namespace framework::posix
