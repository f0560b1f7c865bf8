#pragma once
// Starting the installed game for the signed-in player: a quick check and repair first, then the
// game's executable with the player's token, watched until it ends.

#include <optional>
#include <string>
#include <string_view>

namespace launcher::game_service {

// "Game.exe" in the folder, else "TallGrove.exe", whichever exists first (any kind of entry).
std::optional<std::string> find_game_executable(std::string_view folder);

}  // namespace launcher::game_service
