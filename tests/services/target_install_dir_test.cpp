/*
 * Checks how target_install_dir picks a folder: the exact text "server" gives Server, while
 * another case, a leading space, an empty text or an absent target after normalize_target gives
 * Client.
 */
#include <gtest/gtest.h>

#include <utility>

#include "services/game_service.hpp"
#include "services/target.hpp"

namespace launcher::game_service {
namespace {

TEST(TargetInstallDir, TakesServerOnlyForExactlyServer) {
  const std::pair<const char*, const char*> cases[] = {
      {"server", "D:/Games/TallGrove\\Server"},  {"client", "D:/Games/TallGrove\\Client"},
      {"Server", "D:/Games/TallGrove\\Client"},  {"SERVER", "D:/Games/TallGrove\\Client"},
      {" server", "D:/Games/TallGrove\\Client"}, {"", "D:/Games/TallGrove\\Client"}};
  for (const auto& [target, folder] : cases) {
    EXPECT_EQ(target_install_dir("D:/Games/TallGrove", target), folder) << target;
  }
  EXPECT_EQ(target_install_dir("D:/Games/TallGrove", normalize_target(std::nullopt)),
            "D:/Games/TallGrove\\Client");
  // The backslash is added only where it is needed: not after a trailing slash, an empty base or a
  // bare drive, so "D:" becomes "D:Client".
  EXPECT_EQ(target_install_dir("D:/Games/", "client"), "D:/Games/Client");
  EXPECT_EQ(target_install_dir("", "client"), "Client");
  EXPECT_EQ(target_install_dir("D:", "client"), "D:Client");
}

}  // namespace
}  // namespace launcher::game_service
