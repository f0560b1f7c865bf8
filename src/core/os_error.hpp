#pragma once

#include <string>

namespace launcher {

// "No such file or directory (os error 2)": the system's message and its number.
std::string os_error_text(int error_number);

// The same for the calling thread's current errno.
std::string last_os_error_text();

}  // namespace launcher
