/*
 * Checks join_path purely as text, without touching a disk: a folder and a relative path go in,
 * and the joined string must match exactly.
 */
#include "core/path_join.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

struct JoinCase {
  const char* folder;
  const char* relative;
  const char* joined;
};

class JoinPath : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinPath, FollowsTheWindowsRuleAsText) {
  EXPECT_EQ(join_path(GetParam().folder, GetParam().relative), GetParam().joined);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinPath,
    ::testing::Values(JoinCase{"D:/Games/TallGrove", "Client", "D:/Games/TallGrove\\Client"},
                      JoinCase{"D:/Games/TallGrove\\Client", "data/maps/a.bin",
                               "D:/Games/TallGrove\\Client\\data/maps/a.bin"},
                      JoinCase{"D:/Games/", "Client", "D:/Games/Client"},
                      JoinCase{"D:\\Games\\", "Client", "D:\\Games\\Client"},
                      JoinCase{"D:", "Client", "D:Client"}, JoinCase{"", "Client", "Client"},
                      JoinCase{"/home/p/Games", "./data//x.bin", "/home/p/Games\\./data//x.bin"},
                      JoinCase{"~/Games/TallGrove", "Client", "~/Games/TallGrove\\Client"},
                      JoinCase{"\\\\?\\D:\\Games", "Client", "\\\\?\\D:\\Games\\Client"},
                      JoinCase{"\\\\?\\D:\\Games\\.\\Client\\", "./data//maps/a.bin",
                               "\\\\?\\D:\\Games\\Client\\data\\maps\\a.bin"},
                      JoinCase{"\\\\?\\UNC\\server\\share", "a/b",
                               "\\\\?\\UNC\\server\\share\\a\\b"}));

}  // namespace
}  // namespace launcher
