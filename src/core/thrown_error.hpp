#pragma once
// Failures are values everywhere, but a library or the allocator may still throw. Where such a
// throw stops (the edge of a command's task, the body of a thread) it becomes an error like any
// other.

#include <exception>

#include "core/result.hpp"

namespace launcher {

// "not enough memory" for std::bad_alloc; for a system error its text and number, as the system's
// failures read elsewhere ("Resource temporarily unavailable (os error 11)"); what() otherwise.
Error thrown_error(std::exception_ptr thrown);

}  // namespace launcher
