#pragma once
// The launcher's settings file "launcher_settings.json" in the application data folder.

#include <string>

#include "core/records/launcher_settings.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::settings_service {

// The API server's origin, no install path, automatic updates on, not remembered, English.
LauncherSettings launcher_settings_default(const ServiceConfig& config);

// Creates nothing.
Result<std::string> settings_path(const ServiceConfig& config);

// The defaults, without a word, when there is no file; an error for a file that cannot be read
// or is not a valid record.
Result<LauncherSettings> load_settings(const ServiceConfig& config);

// Replaces the file whole (two-space indentation, no final line break).
Status store_settings(const ServiceConfig& config, const LauncherSettings& settings);

}  // namespace launcher::settings_service
