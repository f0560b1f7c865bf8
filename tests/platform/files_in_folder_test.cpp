#include "platform/files_in_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "support/temp_folder.hpp"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using launcher::testing::TempFolder;

const auto kNothingListed = [](std::string_view) { return false; };

std::optional<PartialFile> created(
    const std::string& folder, std::string_view relative,
    const std::function<bool(std::string_view)>& listed = kNothingListed) {
  auto partial = PartialFile::create(folder, relative, listed);
  EXPECT_TRUE(partial.has_value()) << partial.error().message;
  return partial ? std::move(*partial) : std::nullopt;
}

TEST(FileKey, GivesEverySpellingOfOneFileOneKey) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"data/big.bin", "data/big.bin"},
      {"data//big.bin", "data/big.bin"},
      {"./data/big.bin", "data/big.bin"},
      {"data\\big.bin", "data/big.bin"},
      {"data/./big.bin/", "data/big.bin"},
      {"Data/big.bin", "Data/big.bin"},
      {"~/a", "~/a"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(file_key(path), key) << path;
}

TEST(FileKey, IsThePathItselfWhenThePathIsSpelledAsItsKey) {
  using namespace std::string_view_literals;
  const std::pair<std::string_view, bool> cases[] = {
      {"a", true},       {"data/big.bin", true}, {".a/b.", true},   {"a..b", true},
      {"~/a", true},     {"a/", false},          {"/a", false},     {"a//b", false},
      {"./a", false},    {"a/./b", false},       {"a\\b", false},   {"", false},
      {"a/../b", false}, {"..", false},          {"a\0b"sv, false},
  };
  for (const auto& [path, own_key] : cases) {
    EXPECT_EQ(is_file_key(path), own_key) << path;
    if (own_key) {
      EXPECT_EQ(file_key(path), path);
    }
  }
}

TEST(ListedFiles, AboveTheFolderAreNeverReached) {
  TempFolder temp;
  temp.write("outside.bin", "outside");
  const std::string folder = temp.text() + "/Client";
  EXPECT_FALSE(PartialFile::create(folder, "../outside.bin", kNothingListed).has_value());
  EXPECT_FALSE(delete_listed_file(folder, "a/../../outside.bin").has_value());
  EXPECT_EQ(temp.read("outside.bin"), "outside");
}

TEST(PartialFile, HasOneWriterAtATimeAndPublishesOnlyItsOwnBytes) {
  TempFolder temp;
  auto first = created(temp.text(), "data/x.bin");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->relative_path(), "data/x.bin.part");
  // Another download of the same file, through another spelling, must wait.
  auto second = PartialFile::create(temp.text(), "./data//x.bin", kNothingListed);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->has_value());

  ASSERT_TRUE(first->write("verified").has_value());
  ASSERT_TRUE(first->publish().has_value());
  EXPECT_EQ(temp.read("data/x.bin"), "verified");
  EXPECT_FALSE(fs::exists(temp.path() / "data/x.bin.part"));

  // Once published, the name is free and a stale partial file is emptied first.
  temp.write("data/x.bin.part", "stale bytes");
  auto third = created(temp.text(), "data/x.bin");
  ASSERT_TRUE(third);
  EXPECT_EQ(fs::file_size(temp.path() / "data/x.bin.part"), 0u);
  third->discard();
  EXPECT_FALSE(fs::exists(temp.path() / "data/x.bin.part"));
}

TEST(PartialFile, NeverTakesTheNameOfAListedFileOrOneTooLong) {
  TempFolder temp;
  temp.write("x.part", "a listed file");
  auto partial = created(temp.text(), "x", [](std::string_view key) { return key == "x.part"; });
  ASSERT_TRUE(partial);
  EXPECT_NE(partial->relative_path(), "x.part");
  EXPECT_TRUE(partial->relative_path().ends_with(".part"));
  ASSERT_TRUE(partial->write("x").has_value());
  ASSERT_TRUE(partial->publish().has_value());
  EXPECT_EQ(temp.read("x.part"), "a listed file");
  EXPECT_EQ(temp.read("x"), "x");

  const std::string longest(255, 'n');
  auto long_partial = created(temp.text(), "d/" + longest);
  ASSERT_TRUE(long_partial);
  EXPECT_LE(fs::path(long_partial->relative_path()).filename().string().size(), 255u);
  ASSERT_TRUE(long_partial->write("long").has_value());
  ASSERT_TRUE(long_partial->publish().has_value());
  EXPECT_EQ(temp.read("d/" + longest), "long");
}

class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (temp_.path() / "Client").string();
    fs::create_directories(folder_);
    temp_.write("outside/victim.bin", "outside");
  }
  fs::path in(std::string_view relative) const { return fs::path(folder_) / relative; }
  std::string outside() const { return temp_.read("outside/victim.bin"); }

  TempFolder temp_;
  std::string folder_;
};

TEST_F(Links, AtThePartialNameIsRemovedNotWrittenThrough) {
  fs::create_symlink(temp_.path() / "outside/victim.bin", in("x.part"));
  auto partial = created(folder_, "x");
  ASSERT_TRUE(partial);
  ASSERT_TRUE(partial->write("game data").has_value());
  ASSERT_TRUE(partial->publish().has_value());
  EXPECT_EQ(outside(), "outside");
  EXPECT_FALSE(fs::is_symlink(in("x")));
  EXPECT_EQ(temp_.read("Client/x"), "game data");
}

TEST_F(Links, AtTheTargetIsReplacedAndNeverCountsAsTheFile) {
  fs::create_symlink(temp_.path() / "outside/victim.bin", in("x"));
  EXPECT_FALSE(open_listed_file(folder_, "x").has_value());
  EXPECT_EQ(listed_file_info(folder_, "x").value().kind, ListedKind::Other);
  auto partial = created(folder_, "x");
  ASSERT_TRUE(partial->write("game data").has_value());
  ASSERT_TRUE(partial->publish().has_value());
  EXPECT_FALSE(fs::is_symlink(in("x")));
  EXPECT_EQ(outside(), "outside");
}

TEST_F(Links, StandingForAFolderAreNeitherWrittenNorDeletedThrough) {
  fs::create_directory_symlink(temp_.path() / "outside", in("data"));
  auto partial = PartialFile::create(folder_, "data/victim.bin", kNothingListed);
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().message,
            "data is a symbolic link, which is never followed inside the installation folder");
  EXPECT_FALSE(open_listed_file(folder_, "data/victim.bin").has_value());
  EXPECT_FALSE(listed_file_info(folder_, "data/victim.bin").has_value());
  EXPECT_FALSE(delete_listed_file(folder_, "data/victim.bin").has_value());
  EXPECT_EQ(outside(), "outside");
  EXPECT_TRUE(fs::is_symlink(in("data")));

  // A link that is itself the listed path goes, and only the link.
  fs::create_symlink(temp_.path() / "outside/victim.bin", in("old.bin"));
  EXPECT_TRUE(delete_listed_file(folder_, "old.bin").has_value());
  EXPECT_FALSE(fs::is_symlink(in("old.bin")));
  EXPECT_EQ(outside(), "outside");
}

TEST(ListedFiles, ThatAreNotRegularFilesFailAtOnceInsteadOfBlocking) {
  TempFolder temp;
  ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(open_listed_file(temp.text(), "pipe").error().message, "pipe is not a regular file");
  EXPECT_EQ(listed_file_info(temp.text(), "pipe").value().kind, ListedKind::Other);
  EXPECT_FALSE(read_file(temp.text() + "/pipe", 1).has_value());
  EXPECT_FALSE(InputFile::open(temp.text() + "/pipe").has_value());
}

TEST(ListedFiles, UnderARunningDownloadAreNotDeleted) {
  TempFolder temp;
  auto partial = created(temp.text(), "x");
  EXPECT_FALSE(delete_listed_file(temp.text(), "x.part").has_value());
  EXPECT_TRUE(fs::exists(temp.path() / "x.part"));
  partial->discard();
}

TEST(ReplaceFileContent, FitsANameOfTheLongestLength) {
  TempFolder temp;
  const std::string name(254, 'm');
  ASSERT_TRUE(replace_file_content(temp.text() + "/" + name, "whole").has_value());
  EXPECT_EQ(temp.read(name), "whole");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace launcher::platform
