#pragma once
// Starting the installed game for the signed-in player: a quick check and repair first, then the
// game's executable with the player's token, watched until it ends.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/progress_sink.hpp"
#include "core/result.hpp"
#include "platform/process.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

// "Game.exe" in the folder, else "TallGrove.exe", whichever exists first (any kind of entry).
std::optional<std::string> find_game_executable(std::string_view folder);

// Checks and repairs the target quickly, starts its game with "--token" and the token, sends
// "launched" and returns the running game. No game is started when anything before fails.
Result<platform::StartedProcess> start_game(const ServiceConfig& config, ProgressSink& window,
                                            const std::string& token, std::string_view install_path,
                                            const std::optional<std::string>& target);

// Waits for the game's end on a thread of its own, so that no worker of the runtime is held for
// as long as the game runs, then calls `ended` there, with the error when the wait fails or
// throws. When the system refuses the thread, the caller's thread waits instead.
void await_game_end(platform::StartedProcess game, std::move_only_function<void(Status)> ended);

}  // namespace launcher::game_service
