/*
 * Answers an update check with a `not_built` failure under its own prefix.
 */
#include "commands/game.hpp"
#include "commands/not_built.hpp"

namespace launcher::commands {

Answer check_for_updates(const ServiceConfig&, const Arguments&) {
  return not_built("Failed to check for updates: ");
}

}  // namespace launcher::commands
