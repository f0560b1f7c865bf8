/*
 * Answers install and update requests with a `not_built` failure and cancel requests with null,
 * reading no arguments.
 */
#include "commands/game.hpp"
#include "commands/not_built.hpp"

namespace launcher::commands {

Answer install_or_update(const ServiceConfig&, const Arguments&) {
  return not_built("Install/update failed: ");
}
Answer cancel_download(const ServiceConfig&, const Arguments&) { return reply_null(); }

}  // namespace launcher::commands
