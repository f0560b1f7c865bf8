/*
 * Checks which executable is picked from a game folder, by filling a temporary folder for each
 * case and comparing the returned path.
 */
#include "services/game_launch.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace launcher::game_service {
namespace {

using testing::TempFolder;

TEST(FindGameExecutable, PrefersGameExeAndTakesAnyKindOfEntry) {
  struct Case {
    std::vector<std::string> present;
    std::optional<std::string> found;
  } cases[] = {
      {{"Game.exe", "TallGrove.exe"}, "Game.exe"},
      {{"TallGrove.exe"}, "TallGrove.exe"},
      {{"Game.exe/inside"}, "Game.exe"},  // a folder of that name counts
      {{"Other.exe"}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    for (const std::string& name : c.present) folder.write(name, "x");
    auto found = find_game_executable(folder.text());
    // The result is the folder's text, a backslash and the name, whatever separators the folder's
    // own text uses. Without a match there is no path at all.
    EXPECT_EQ(found, c.found ? std::optional(folder.text() + "\\" + *c.found) : std::nullopt)
        << ::testing::PrintToString(c.present);
  }
}

}  // namespace
}  // namespace launcher::game_service
