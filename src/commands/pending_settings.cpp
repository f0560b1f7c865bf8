/*
 * Answers a settings read with null and a save with a `not_built` failure, reading neither
 * parameter.
 */
#include "commands/settings.hpp"
#include "commands/not_built.hpp"

namespace launcher::commands {

Answer get_settings(const ServiceConfig&, const Arguments&) { return reply_null(); }
Answer save_settings(const ServiceConfig&, const Arguments&) {
  return not_built("Failed to save settings: ");
}

}  // namespace launcher::commands
