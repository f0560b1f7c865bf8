/*
 * Connects the settings commands to the settings service. A failed read still gives the caller
 * usable settings, while a failed save is reported.
 */
#include "commands/settings.hpp"

#include <cstdio>

#include "commands/error_prefixes.hpp"
#include "services/settings_service.hpp"

namespace launcher::commands {

Answer get_settings(const ServiceConfig& config, const Arguments&) {
  auto settings = settings_service::load_settings(config);
  if (!settings) {
    // The load error goes only to stderr; the caller receives defaults and cannot tell them from
    // stored values.
    const std::string line =
        "Failed to load settings, using defaults: " + settings.error().message + "\n";
    std::fputs(line.c_str(), stderr);
    return reply(settings_service::launcher_settings_default(config));
  }
  return reply(*settings);
}

Answer save_settings(const ServiceConfig& config, const Arguments& arguments) {
  auto settings = arguments.record<LauncherSettings>("settings");
  // A record that cannot be read ends here, before the store is touched.
  if (!settings) return refused(settings.error());
  if (auto stored = settings_service::store_settings(config, *settings); !stored) {
    return failed(prefix::kSaveSettings, stored.error());
  }
  return reply_null();
}

}  // namespace launcher::commands
