/*
 * Covers the plain file helpers on real folders: path translation, making folders, capped reading,
 * replacing and listing. Paths go in with mixed separators and are read back through TempFolder
 * with forward slashes, which shows that real subfolders were made. Failures are compared by their
 * full text where callers would see the system's own message.
 */
#include "platform/files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "support/temp_folder.hpp"

namespace launcher::platform {
namespace {

using launcher::testing::TempFolder;

TEST(NativePath, TakesBackslashesForSeparatorsAndExpandsTheHomeFolder) {
  const std::string home = std::getenv("HOME");
  EXPECT_EQ(native_path("D:/Games/TallGrove\\Client\\data/maps/a.bin").value(),
            "D:/Games/TallGrove/Client/data/maps/a.bin");
  // The tilde is expanded only when it is the whole first part of the path, so ~other and a tilde
  // further along stay as they are.
  EXPECT_EQ(native_path("~/Games/TallGrove\\Client").value(), home + "/Games/TallGrove/Client");
  EXPECT_EQ(native_path("~").value(), home);
  EXPECT_EQ(native_path("~other/x").value(), "~other/x");
  EXPECT_EQ(native_path("a/~/b").value(), "a/~/b");
  // The length 7 carries the zero byte and what follows it. A system call would stop at that byte
  // and act on "a", so the path is refused as a whole.
  auto refused = native_path(std::string_view("a\0/../b", 7));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message, "Invalid argument (os error 22)");
}

TEST(Files, PutAFileWithBackslashesInRealSubfolders) {
  TempFolder temp;
  // A backslash is an ordinary character in a Linux file name. Untranslated, this would make one
  // oddly named folder instead of Client/data/maps.
  const std::string folder = temp.text() + "\\Client\\data/maps";
  ASSERT_TRUE(create_folders(folder).has_value());
  ASSERT_TRUE(replace_file_content(folder + "\\a.bin", "abc").has_value());
  EXPECT_EQ(temp.read("Client/data/maps/a.bin"), "abc");
  EXPECT_EQ(read_file(temp.text() + "/Client\\data\\maps/a.bin", 3).value(), "abc");
  const auto info = file_info(folder + "\\a.bin");
  ASSERT_TRUE(info.has_value());
  EXPECT_FALSE(info->is_folder);
  EXPECT_EQ(info->size, 3u);
  EXPECT_TRUE(file_info(folder).value().is_folder);
}

// The cap holds before anything is sized by the file: a sparse file claims terabytes it never
// holds, and a file of the system's own reports no size at all.
TEST(Files, AreReadWholeOnlyUpToTheCap) {
  TempFolder temp;
  const std::string sparse = temp.write("sparse.json", "").string();
  // Stretches the empty file to 2 TiB without storing data. The shift needs off_t, because 2 << 40
  // doesn't fit an int.
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{2} << 40), 0);
  temp.write("small.json", "{}");
  // The cap is inclusive: the two bytes of "{}" pass with cap 2 and fail with cap 1. The /proc
  // file reports size 0 but yields more than 16 bytes, so the cap must also hold while reading.
  const struct {
    std::string path;
    std::size_t cap;
    bool reads;
  } cases[] = {
      {sparse, std::size_t{384} << 20, false},
      {temp.text() + "/small.json", 2, true},
      {temp.text() + "/small.json", 1, false},
      {"/proc/self/status", 16, false},
  };
  for (const auto& c : cases) {
    const auto read = read_file(c.path, c.cap);
    EXPECT_EQ(read.has_value(), c.reads) << c.path << " " << c.cap;
    if (!read) {
      EXPECT_EQ(read.error().message,
                c.path + " is larger than " + std::to_string(c.cap) + " bytes");
    }
  }
}

TEST(Files, ReportFailuresWithTheSystemsText) {
  TempFolder temp;
  temp.write("plain", "x");
  EXPECT_EQ(read_file(temp.text() + "/missing", 1).error().message,
            "No such file or directory (os error 2)");
  EXPECT_EQ(file_info(temp.text() + "/missing").error().message,
            "No such file or directory (os error 2)");
  // plain is a file, so it can't serve as a parent folder.
  EXPECT_EQ(create_folders(temp.text() + "/plain/sub").error().message,
            "Not a directory (os error 20)");
  // Something already stands at this path, but success would promise a folder, so an existing file
  // has to count as a failure.
  EXPECT_FALSE(create_folders(temp.text() + "/plain").has_value());
}

TEST(Files, ReplaceAFileWholeAndLeaveNoTemporaryFile) {
  TempFolder temp;
  const std::string file = temp.text() + "/manifest-client.json";
  // The first content is the longer one, so any bytes that survived the second replacement would
  // show after "second".
  ASSERT_TRUE(replace_file_content(file, "first, longer content").has_value());
  ASSERT_TRUE(replace_file_content(file, "second").has_value());
  EXPECT_EQ(temp.read("manifest-client.json"), "second");
  // The name is a folder: the rename fails, and the temporary file goes.
  std::filesystem::create_directory(temp.path() / "taken.json");
  EXPECT_FALSE(replace_file_content(temp.text() + "/taken.json", "x").has_value());
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    names.insert(entry.path().filename().string());
  }
  // Comparing the whole set of names catches a leftover temporary file whatever it is called.
  EXPECT_EQ(names, (std::set<std::string>{"manifest-client.json", "taken.json"}));
}

TEST(Files, ListAFolderInTheSystemsOrderAndStopWhenAsked) {
  TempFolder temp;
  for (const char* name : {"a", "b", "c", "d"}) temp.write(name, "");
  std::vector<std::string> all;
  ASSERT_TRUE(visit_folder(temp.text(), [&](std::string_view name) {
                all.emplace_back(name);
                // Returning false asks for the next name and true ends the visit.
                return false;
              }).has_value());
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()),
            (std::set<std::string>{"a", "b", "c", "d"}));
  std::vector<std::string> first_two;
  ASSERT_TRUE(visit_folder(temp.text(), [&](std::string_view name) {
                first_two.emplace_back(name);
                // Stops at the second name, and an early stop still counts as success.
                return first_two.size() == 2;
              }).has_value());
  // The system's order isn't known in advance, so the expected names come from the full pass
  // above. The folder is unchanged between the two.
  EXPECT_EQ(first_two, std::vector<std::string>(all.begin(), all.begin() + 2));
  // a is a file, so there is nothing to list and the call reports an error.
  EXPECT_FALSE(visit_folder(temp.text() + "/a", [](std::string_view) { return false; }));
}

}  // namespace
}  // namespace launcher::platform
