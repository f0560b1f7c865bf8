#pragma once

#include <string>

#include "core/result.hpp"

namespace launcher::platform {

// The per-user folder for local application data (LocalAppData on Windows, the XDG data home
// elsewhere); fails with "Failed to get app data directory" when the system names none.
Result<std::string> local_app_data_folder();

}  // namespace launcher::platform
