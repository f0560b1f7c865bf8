/*
 * Calls replace_file on real scratch folders and looks at what is left on disk: the content, the
 * permission bits and the number of entries. Success must leave the one target file, and a failure
 * must leave the old entry as it was.
 */
#include "platform/file_replace.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/scratch_folder.hpp"

namespace launcher::platform {
namespace {

std::string content_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 0777;
}

TEST(ReplaceFile, ReplacesTheWholeContentAndLeavesNothingBeside) {
  testing::ScratchFolder scratch;
  const std::string path = scratch / "file";
  // The unnamed stream closes at the end of this statement, so the old content is on disk before
  // it is replaced.
  std::ofstream(path) << "an old and much longer content";
  ASSERT_TRUE(replace_file(path, "new", FileAccess::Default).has_value());
  EXPECT_EQ(content_of(path), "new");
  // The explicit length 2 keeps the leading zero byte, which a plain literal would treat as the
  // end.
  ASSERT_TRUE(replace_file(path, std::string("\0x", 2), FileAccess::OwnerOnly).has_value());
  EXPECT_EQ(content_of(path), std::string("\0x", 2));
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
}

TEST(ReplaceFile, FailsWithTheSystemsTextWhereTheFolderIsMissing) {
  testing::ScratchFolder scratch;
  auto replaced = replace_file(scratch / "missing/file", "x", FileAccess::Default);
  ASSERT_FALSE(replaced.has_value());
  EXPECT_EQ(replaced.error().message, "No such file or directory (os error 2)");
}

TEST(ReplaceFile, AFailedRenameKeepsTheOldFileAndRemovesTheNewOne) {
  testing::ScratchFolder scratch;
  const std::string path = scratch / "taken";
  // A file can't be renamed over a folder, so the replacement fails only at its last step.
  std::filesystem::create_directories(path + "/not-empty");
  auto replaced = replace_file(path, "x", FileAccess::Default);
  ASSERT_FALSE(replaced.has_value());
  EXPECT_NE(replaced.error().message.find("(os error "), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(path + "/not-empty"));
  // A new file left behind would make this count 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
}

}  // namespace
}  // namespace launcher::platform
