/*
 * Builds one folder tree with nested, empty, linked and unreadable entries, then sends a single
 * FileInfoLookup along a row of paths in it. Each result is flattened to text and compared with
 * what file_info says of the same path. Fixed expectations at the end pin the texts themselves,
 * since two equal but wrong answers would pass the comparison.
 */
#include "platform/file_info_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.hpp"

namespace launcher::platform {
namespace {

using launcher::testing::TempFolder;

// Success and failure become one string, so a single EXPECT_EQ compares both: data/a.bin with its
// four bytes gives "file 4".
std::string answer(const Result<FileInfo>& info) {
  if (!info) return "error: " + info.error().message;
  return (info->is_folder ? "folder " : "file ") + std::to_string(info->size);
}

// One lookup walks a row of paths that moves between folders, comes back, and meets every kind of
// failure on the way; each answer must be the one `file_info` gives for the same path.
TEST(FileInfoLookup, AnswersAsFileInfoDoesAlongARowOfPaths) {
  TempFolder temp;
  temp.write("top.bin", "abc");
  temp.write("data/a.bin", "aaaa");
  temp.write("data/b.bin", "");
  temp.write("data/deep/c.bin", "ccccc");
  temp.write("maps/m.map", "mm");
  temp.write("locked/x.bin", "x");
  std::filesystem::create_symlink(temp.path() / "data", temp.path() / "linked");
  std::filesystem::create_symlink(temp.path() / "data/a.bin", temp.path() / "maps/link.bin");
  // Without search permission on the folder, a query for locked/x.bin fails although the file
  // exists.
  ASSERT_EQ(::chmod((temp.path() / "locked").c_str(), 0), 0);
  const bool root = ::geteuid() == 0;  // root searches any folder

  const std::string base = temp.text();
  // The order matters: data/a.bin comes three times, the last time straight after failures, and
  // nowhere is asked for twice.
  const std::vector<std::string> row = {
      base + "\\top.bin",
      base + "\\data/a.bin",
      base + "\\data\\b.bin",
      base + "\\data/missing.bin",
      base + "\\data/deep/c.bin",
      base + "\\data/a.bin",
      base + "\\maps/m.map",
      base + "\\maps/link.bin",
      base + "\\linked/a.bin",
      base + "\\data",
      base + "\\data/",
      base + "\\top.bin/inside",
      base + "\\nowhere/a.bin",
      base + "\\nowhere/b.bin",
      base + "\\locked/x.bin",
      base + "\\data/a.bin",
      std::string("relative-nowhere.bin"),
  };
  FileInfoLookup lookup;
  for (const std::string& path : row) {
    SCOPED_TRACE(path);
    EXPECT_EQ(answer(lookup.info(path)), answer(file_info(path)));
  }
  EXPECT_EQ(answer(lookup.info(base + "\\data/deep/c.bin")), "file 5");
  EXPECT_EQ(answer(lookup.info(base + "\\nowhere/a.bin")),
            "error: No such file or directory (os error 2)");
  // For root this lookup gives "file 1", so the fixed text holds only for other users.
  if (!root) {
    EXPECT_EQ(answer(lookup.info(base + "\\locked/x.bin")),
              "error: Permission denied (os error 13)");
  }
}

}  // namespace
}  // namespace launcher::platform
