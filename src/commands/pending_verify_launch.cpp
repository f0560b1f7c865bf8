/*
 * Answers both commands with `not_built` failures; verification returns its answer, while the
 * launch passes it to `reply` before returning.
 */
#include "commands/game.hpp"
#include "commands/not_built.hpp"

namespace launcher::commands {

Answer verify_files(const ServiceConfig&, const Arguments&) { return not_built("Verify failed: "); }
void launch_game(const ServiceConfig&, const Arguments&, Reply reply) {
  reply(not_built("Failed to launch game: "));
}

}  // namespace launcher::commands
