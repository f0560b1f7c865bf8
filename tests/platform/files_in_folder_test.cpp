/*
 * Takes files through the stages of a download: a path becomes a key, ListedFolder claims a
 * PartialFile beside the target, and the bytes written to it reach the target name only through
 * publish. Discarding a partial file removes it, and dropping one removes it only while it is
 * still empty. Many cases put links, pipes, locks or swapped files in the way and check that
 * foreign files keep their bytes and that nothing extra stays in the folder.
 */
#include "platform/files_in_folder.hpp"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/posix/file_descriptor.hpp"
#include "support/temp_folder.hpp"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using launcher::testing::TempFolder;

// Says of any key that no listed file has it, which leaves create_partial free to take its first
// choice of name.
const auto kNothingListed = [](std::string_view) { return false; };

// Unwraps two layers, the Result and the variant inside it. An error is recorded as a test failure
// here, but a name in use only gives nullopt, so callers assert on the returned value before they
// use it.
std::optional<PartialFile> created(
    ListedFolder& folder, std::string_view relative,
    const std::function<bool(std::string_view)>& listed = kNothingListed) {
  auto claim = folder.create_partial(relative, listed);
  EXPECT_TRUE(claim.has_value()) << claim.error().message;
  if (!claim || !std::holds_alternative<PartialFile>(*claim)) return std::nullopt;
  return std::move(std::get<PartialFile>(*claim));
}

// Counts folders as well as files at every depth. A link to a folder counts as one entry and isn't
// entered.
std::size_t entries_below(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator()));
}

TEST(FileKey, GivesEverySpellingOfOneFileOneKey) {
  // Repeated and trailing separators and "." parts vanish and backslashes become slashes, but
  // letter case and a leading tilde stay.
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
  // The sv suffix on the last case carries the length 3 past the zero byte. As a plain literal it
  // would end there and be tested as "a", which is a key.
  const std::pair<std::string_view, bool> cases[] = {
      {"a", true},       {"data/big.bin", true}, {".a/b.", true},   {"a..b", true},
      {"~/a", true},     {"a/", false},          {"/a", false},     {"a//b", false},
      {"./a", false},    {"a/./b", false},       {"a\\b", false},   {"", false},
      {"a/../b", false}, {"..", false},          {"a\0b"sv, false},
  };
  for (const auto& [path, own_key] : cases) {
    EXPECT_EQ(is_file_key(path), own_key) << path;
    if (own_key) {
      // Ties both functions together: whatever is_file_key accepts, file_key must hand back
      // unchanged.
      EXPECT_EQ(file_key(path), path);
    }
  }
}

TEST(FoldedFileKey, GivesSpellingsThatDifferInLetterCaseOneKey) {
  // Folding reaches beyond ASCII and can change the length: the Kelvin sign takes three bytes and
  // its folded k only one. Bytes that aren't UTF-8 pass through, so such names still get a key.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Data/X.bin", "data/x.bin"},
      {"DATA\\X.BIN", "data/x.bin"},
      {"\xC3\x84rger/\xC3\x9C.bin", "\xC3\xA4rger/\xC3\xBC.bin"},  // Ärger/Ü.bin
      {"\xE2\x84\xAA.bin", "k.bin"},                               // the Kelvin sign
      {"bad\xFF\xC3name", "bad\xFF\xC3name"},                      // not UTF-8: kept byte by byte
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(folded_file_key(path), key) << path;
}

TEST(ListedFolder, NeverReachesAboveTheFolder) {
  TempFolder temp;
  temp.write("outside.bin", "outside");
  // Client sits directly in the temporary folder, so "../outside.bin" names the file written above
  // if the dots are followed.
  ListedFolder folder(temp.text() + "/Client");
  EXPECT_FALSE(folder.create_partial("../outside.bin", kNothingListed).has_value());
  // Here the first ".." only cancels "a" and the second one leaves Client, so looking at the first
  // part alone wouldn't catch it.
  EXPECT_FALSE(folder.remove("a/../../outside.bin").has_value());
  EXPECT_EQ(temp.read("outside.bin"), "outside");
}

TEST(PartialFile, HasOneWriterAtATimeAndPublishesOnlyItsOwnBytes) {
  TempFolder temp;
  ListedFolder folder(temp.text());
  auto first = created(folder, "data/x.bin");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->relative_path(), "data/x.bin.part");
  ASSERT_TRUE(first->write("verified").has_value());
  // Another download of the same file, through another spelling and another handle, must wait,
  // and sees how far the first has got.
  ListedFolder other(temp.text());
  auto second = other.create_partial("./data//x.bin", kNothingListed);
  // A name in use is a normal answer, not an error: the Result holds a value and the variant tells
  // which case it is.
  ASSERT_TRUE(second.has_value());
  ASSERT_TRUE(std::holds_alternative<PartialInUse>(*second));
  // "verified" is eight bytes long, all of them written by the first download.
  EXPECT_EQ(std::get<PartialInUse>(*second).size, 8u);

  ASSERT_TRUE(first->publish().has_value());
  EXPECT_EQ(temp.read("data/x.bin"), "verified");
  EXPECT_FALSE(fs::exists(temp.path() / "data/x.bin.part"));
  EXPECT_EQ(entries_below(temp.path()), 2u);  // data and data/x.bin: nothing held aside stays

  // Once published, the name is free; what an interrupted download left there is replaced.
  temp.write("data/x.bin.part", "stale bytes");
  // The variable first is still in scope, so it is publish, not the destructor, that must have
  // freed the name.
  auto third = created(other, "data/x.bin");
  ASSERT_TRUE(third);
  // Size 0 shows that the claim starts over instead of appending to the stale bytes.
  EXPECT_EQ(fs::file_size(temp.path() / "data/x.bin.part"), 0u);
  third->discard();
  EXPECT_FALSE(fs::exists(temp.path() / "data/x.bin.part"));
}

TEST(PartialFile, NeverTakesTheNameOfAListedFileOrOneTooLong) {
  TempFolder temp;
  ListedFolder folder(temp.text());
  temp.write("x.part", "a listed file");
  // The predicate reports x.part as a listed file, so the partial file for x has to take some
  // other name that still ends in .part.
  auto partial = created(folder, "x", [](std::string_view key) { return key == "x.part"; });
  ASSERT_TRUE(partial);
  EXPECT_NE(partial->relative_path(), "x.part");
  EXPECT_TRUE(partial->relative_path().ends_with(".part"));
  ASSERT_TRUE(partial->write("x").has_value());
  ASSERT_TRUE(partial->publish().has_value());
  EXPECT_EQ(temp.read("x.part"), "a listed file");
  EXPECT_EQ(temp.read("x"), "x");

  // Linux allows 255 bytes in one file name. Adding ".part" to this name would make 260, so the
  // partial name must be shortened while the target keeps its full length.
  const std::string longest(255, 'n');
  auto long_partial = created(folder, "d/" + longest);
  ASSERT_TRUE(long_partial);
  // Only the last part of the path is measured, because the limit applies to each name and not to
  // the whole path.
  EXPECT_LE(fs::path(long_partial->relative_path()).filename().string().size(), 255u);
  ASSERT_TRUE(long_partial->write("long").has_value());
  ASSERT_TRUE(long_partial->publish().has_value());
  EXPECT_EQ(temp.read("d/" + longest), "long");
}

TEST(PartialFile, WhoseNameAnotherFileTookIsNeitherPublishedNorDiscardedAsIt) {
  // Both ways of ending a partial file act on its name, so each must notice that the name now
  // leads to a different file.
  for (const bool publish : {true, false}) {
    SCOPED_TRACE(publish ? "publish" : "discard");
    TempFolder temp;
    ListedFolder folder(temp.text());
    auto partial = created(folder, "x");
    ASSERT_TRUE(partial);
    ASSERT_TRUE(partial->write("verified").has_value());
    // Another command, or any other program, puts its own file at the partial name.
    temp.write("other", "someone else's");
    // The rename replaces the directory entry, so x.part still exists but is no longer the file
    // that was written. A check for mere existence would publish or delete someone else's bytes.
    fs::rename(temp.path() / "other", temp.path() / "x.part");
    if (publish) {
      const auto published = partial->publish();
      ASSERT_FALSE(published.has_value());
      EXPECT_EQ(published.error().message, "the partial file x.part was replaced by another file");
    } else {
      partial->discard();
    }
    EXPECT_FALSE(fs::exists(temp.path() / "x"));
    EXPECT_EQ(temp.read("x.part"), "someone else's");
    // Only the foreign x.part remains, so no helper name was left behind by the refused step.
    EXPECT_EQ(entries_below(temp.path()), 1u);
  }
}

TEST(PartialFile, DroppedBeforeItsFirstByteLeavesNothingItMade) {
  TempFolder temp;
  fs::create_directories(temp.path() / "Client/old");
  ListedFolder folder(temp.text() + "/Client");
  {
    // Claiming this path makes the folders new and deeper, while old was there before. The end of
    // the scope must take away exactly the two that were made.
    auto empty = created(folder, "old/new/deeper/x.bin");
    ASSERT_TRUE(empty);
  }
  EXPECT_TRUE(fs::is_directory(temp.path() / "Client/old"));
  EXPECT_EQ(entries_below(temp.path()), 2u);  // Client and Client/old, as they were
  {
    // One written byte is enough to change the outcome: the file and the folder new now outlive
    // the scope.
    auto written = created(folder, "old/new/x.bin");
    ASSERT_TRUE(written);
    ASSERT_TRUE(written->write("part of it").has_value());
  }
  // Bytes stay for the next download to replace, as after any interrupted transfer.
  EXPECT_EQ(temp.read("Client/old/new/x.bin.part"), "part of it");

  // The installation folder itself, made for a partial file, goes too.
  ListedFolder missing(temp.text() + "/Server/deep");
  { ASSERT_TRUE(created(missing, "x.bin")); }
  // Server and deep were both missing before, so the cleanup has to climb through both levels.
  EXPECT_FALSE(fs::exists(temp.path() / "Server"));
  // And a folder made again after another download took it away serves as well.
  ListedFolder shared(temp.text() + "/Client");
  // Both claims go through one ListedFolder. Discarding a takes the folder made away again, so the
  // claim for b fails if it relies on a folder remembered from the first.
  auto a = created(shared, "made/a.bin");
  ASSERT_TRUE(a);
  a->discard();
  auto b = created(shared, "made/b.bin");
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->write("b").has_value());
  ASSERT_TRUE(b->publish().has_value());
  EXPECT_EQ(temp.read("Client/made/b.bin"), "b");
}

// Sets up an installation folder, Client, beside a folder outside that holds a victim file. The
// tests lead links from the first to the second and then check that the victim still reads
// "outside".
class Links : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = (temp_.path() / "Client").string();
    fs::create_directories(folder_);
    temp_.write("outside/victim.bin", "outside");
  }
  fs::path in(std::string_view relative) const { return fs::path(folder_) / relative; }
  fs::path victim() const { return temp_.path() / "outside/victim.bin"; }
  std::string outside() const { return temp_.read("outside/victim.bin"); }

  TempFolder temp_;
  std::string folder_;
};

TEST_F(Links, AtThePartialNameAreRemovedNeverWrittenThrough) {
  // A hard link is the same file under a second name and looks like any regular file, so opening
  // x.part and emptying it would destroy the victim. It therefore needs its own round beside the
  // symbolic link.
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    if (hard) {
      fs::create_hard_link(victim(), in("x.part"));
    } else {
      fs::create_symlink(victim(), in("x.part"));
    }
    ListedFolder folder(folder_);
    auto partial = created(folder, "x");
    ASSERT_TRUE(partial);
    ASSERT_TRUE(partial->write("game data").has_value());
    ASSERT_TRUE(partial->publish().has_value());
    EXPECT_EQ(outside(), "outside");
    // Back at one name, which proves the hard link was removed and not renamed to x by publish.
    EXPECT_EQ(fs::hard_link_count(victim()), 1u);
    EXPECT_FALSE(fs::is_symlink(in("x")));
    EXPECT_EQ(temp_.read("Client/x"), "game data");
    // Clears the target so that the second round starts with an empty folder.
    fs::remove(in("x"));
  }
}

TEST_F(Links, AtTheTargetIsReplacedAndNeverCountsAsTheFile) {
  fs::create_symlink(victim(), in("x"));
  ListedFolder folder(folder_);
  // The link leads to a readable file, so open would succeed if it were followed.
  EXPECT_FALSE(folder.open("x").has_value());
  // Where open refuses, info still succeeds: it describes the link itself and reports it as
  // neither a file nor a folder.
  EXPECT_EQ(folder.info("x").value().kind, ListedKind::Other);
  auto partial = created(folder, "x");
  ASSERT_TRUE(partial->write("game data").has_value());
  ASSERT_TRUE(partial->publish().has_value());
  // Publishing replaces the link as a directory entry, so x is now a file of its own.
  EXPECT_FALSE(fs::is_symlink(in("x")));
  EXPECT_EQ(outside(), "outside");
}

TEST_F(Links, StandingForAFolderAreNeitherWrittenNorDeletedThrough) {
  // The folder behind the link really holds victim.bin, so every call below would find it if the
  // link were followed.
  fs::create_directory_symlink(temp_.path() / "outside", in("data"));
  ListedFolder folder(folder_);
  auto partial = folder.create_partial("data/victim.bin", kNothingListed);
  ASSERT_FALSE(partial.has_value());
  EXPECT_EQ(partial.error().message,
            "data is a symbolic link, which is never followed inside the installation folder");
  EXPECT_FALSE(folder.open("data/victim.bin").has_value());
  // A link in the middle of a path makes info fail, unlike a link at its end, which is reported as
  // Other.
  EXPECT_FALSE(folder.info("data/victim.bin").has_value());
  EXPECT_FALSE(folder.remove("data/victim.bin").has_value());
  EXPECT_EQ(outside(), "outside");
  EXPECT_TRUE(fs::is_symlink(in("data")));

  // A link that is itself the listed path goes, and only the link.
  fs::create_symlink(victim(), in("old.bin"));
  EXPECT_TRUE(folder.remove("old.bin").has_value());
  EXPECT_FALSE(fs::is_symlink(in("old.bin")));
  EXPECT_EQ(outside(), "outside");
}

TEST(ListedFolder, RemovesOnlyTheFileItJudged) {
  TempFolder temp;
  temp.write("old.bin", "old");
  ListedFolder folder(temp.text());
  // Kept: nothing goes.
  EXPECT_FALSE(folder.remove("old.bin", [](const FileIdentity&) { return true; }).has_value());
  EXPECT_EQ(temp.read("old.bin"), "old");
  // Replaced by another file after it was judged: the other file stays.
  const auto swap = [&](const FileIdentity&) {
    // The predicate runs between judging and removing, so swapping the file inside it hits exactly
    // that gap. It returns false, which allows the removal, and only the comparison of the file's
    // identity can still stop it.
    temp.write("new.bin", "new");
    fs::rename(temp.path() / "new.bin", temp.path() / "old.bin");
    return false;
  };
  const auto removed = folder.remove("old.bin", swap);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error().message, "old.bin was replaced meanwhile");
  EXPECT_EQ(temp.read("old.bin"), "new");
  // The rename used up new.bin, so the swapped file is the single entry left.
  EXPECT_EQ(entries_below(temp.path()), 1u);
  // With nothing swapped this time, the same name is removed, so the earlier refusal leaves no
  // lasting block.
  EXPECT_TRUE(folder.remove("old.bin").has_value());
  EXPECT_EQ(entries_below(temp.path()), 0u);
}

TEST(ListedFolder, LeavesThePartialFileOfARunningDownload) {
  TempFolder temp;
  ListedFolder folder(temp.text());
  auto partial = created(folder, "x");
  // The claim in partial is still alive, and this is what makes the removal fail.
  EXPECT_FALSE(folder.remove("x.part").has_value());
  EXPECT_TRUE(fs::exists(temp.path() / "x.part"));
  partial->discard();

  // A lock that another program holds counts the same, and its file is never removed for a new
  // partial file.
  temp.write("y.part", "held");
  // flock belongs to the open file, not to the process, so this descriptor conflicts with one
  // opened by ListedFolder just as another program's would.
  posix::FileDescriptor held(::open((temp.path() / "y.part").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  auto claim = folder.create_partial("y", kNothingListed);
  ASSERT_TRUE(claim.has_value());
  // The four bytes of "held". std::get throws if the claim is not PartialInUse, which also fails
  // the test.
  EXPECT_EQ(std::get<PartialInUse>(*claim).size, 4u);
  EXPECT_EQ(temp.read("y.part"), "held");
}

TEST(ListedFolder, NotRegularFilesFailAtOnceInsteadOfBlocking) {
  TempFolder temp;
  // Opening a pipe for reading normally waits for a writer. None ever comes here, so a blocking
  // open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((temp.path() / "pipe").c_str(), 0644), 0);
  ListedFolder folder(temp.text());
  EXPECT_EQ(folder.open("pipe").error().message, "pipe is not a regular file");
  EXPECT_EQ(folder.info("pipe").value().kind, ListedKind::Other);
  EXPECT_FALSE(read_file(temp.text() + "/pipe", 1).has_value());
  EXPECT_FALSE(InputFile::open(temp.text() + "/pipe").has_value());
  // At a partial name a pipe is replaced without ever being opened.
  ASSERT_EQ(::mkfifo((temp.path() / "x.part").c_str(), 0644), 0);
  auto partial = created(folder, "x");
  ASSERT_TRUE(partial);
  ASSERT_TRUE(partial->write("x").has_value());
  ASSERT_TRUE(partial->publish().has_value());
  EXPECT_EQ(temp.read("x"), "x");
}

TEST(ReplaceFileContent, FitsANameOfTheLongestLength) {
  TempFolder temp;
  // One byte below the limit of 255, so a temporary name built by adding a longer suffix to this
  // one would be refused by the system.
  const std::string name(254, 'm');
  ASSERT_TRUE(replace_file_content(temp.text() + "/" + name, "whole").has_value());
  EXPECT_EQ(temp.read(name), "whole");
  EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace launcher::platform
