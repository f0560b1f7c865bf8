#pragma once
// Replaces the running program by a fresh start of the same executable with the same arguments.

#include "framework/result.hpp"

namespace framework::posix {

// Returns only when the new start failed.
Status restart_process();

}  // namespace framework::posix
