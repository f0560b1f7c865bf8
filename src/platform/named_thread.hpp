#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/result.hpp"

namespace launcher::platform {

// Runs `job` on a new thread with the given name and stack size and waits for it to end. Fails
// only when the thread cannot be created; the error carries the system's text.
Status run_on_named_thread(const std::string& name, std::size_t stack_size,
                           std::function<void()> job);

}  // namespace launcher::platform
