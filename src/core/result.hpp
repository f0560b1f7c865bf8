#pragma once
// Failures travel as values: every layer returns Result<T>, whose error carries the display text
// that a command finally puts behind its prefix. The type is the shell's own, so that values pass
// between the layers unchanged.

#include "framework/result.hpp"

namespace launcher {

using framework::Error;
using framework::fail;
using framework::Result;
using framework::Status;

}  // namespace launcher
