/*
 * Exercises the file side of the launcher on real temporary folders: hashing files, saving and
 * loading the cached manifest of a build type, deleting files that are no longer wanted, and
 * finding a manifest by its name alone. Saving writes manifest-<build type>.json in one fixed
 * pretty form, which loading parses and is_cached_manifest compares. Deletion takes a list of
 * files to keep, and the search follows the order of the folder listing, so several tests first
 * read that order themselves.
 */
#include "services/file_manager.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace launcher::file_manager {
namespace {

using launcher::testing::TempFolder;

// Only the version differs between samples, so a test can tell by it which manifest was read. The
// listed file need not exist on disk.
ManifestData sample_manifest(const std::string& version) {
  return {.version = version,
          .build_type = "client",
          .file_count = 1,
          .total_size = 3,
          .files = {{.path = "data/a.bin", .sha256 = "AB", .size = 3}}};
}

TEST(FileSha256, HashesWholeFilesInLowerCase) {
  TempFolder temp;
  temp.write("empty", "");
  temp.write("abc", "abc");
  // 24581 bytes: a reader working in blocks of 8192 gets three full ones and a last one of 5, so a
  // mistake with the short rest would change the digest.
  temp.write("big", std::string(8192 * 3 + 5, 'x'));
  EXPECT_EQ(file_sha256(temp.text() + "/empty").value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(file_sha256(temp.text() + "/abc").value(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(file_sha256(temp.text() + "/big").value(),
            "5cc4d8083478d91d380c20cf456d58af50cd40f9231822c51ef9cd0a1ae2c637");
  EXPECT_EQ(file_sha256(temp.text() + "/missing").error().message,
            "No such file or directory (os error 2)");
  // Hashing a folder must fail with the system's text rather than give the digest of empty
  // content.
  EXPECT_EQ(file_sha256(temp.text()).error().message, "Is a directory (os error 21)");
}

TEST(CachedManifest, IsSavedIntoNewFoldersAndLoadedBack) {
  TempFolder temp;
  // Mixes both separators. The backslash must split folders too, giving Games/Client instead of
  // one folder with a backslash in its name.
  const std::string folder = temp.text() + "/Games\\Client";
  ASSERT_TRUE(save_manifest(folder, "client", sample_manifest("1.0")).has_value());
  EXPECT_EQ(temp.read("Games/Client/manifest-client.json"),
            manifest_data_to_pretty_json(sample_manifest("1.0")));
  // Saving again replaces the earlier manifest, while another build type has a file of its own and
  // is still absent.
  ASSERT_TRUE(save_manifest(folder, "client", sample_manifest("1.1")).has_value());
  const auto loaded = load_manifest(folder, "client");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->version, "1.1");
  EXPECT_FALSE(load_manifest(folder, "server").has_value());
}

TEST(CachedManifest, IsNoneWhenItsFileIsNoManifest) {
  TempFolder temp;
  const std::string text = manifest_data_to_pretty_json(sample_manifest("1.0"));
  // Cut off halfway, preceded by a byte order mark, empty, and holding a byte that is not valid
  // UTF-8. Each must load as no manifest instead of raising an error.
  const std::string broken[] = {text.substr(0, text.size() / 2), "\xEF\xBB\xBF" + text, "",
                                "{\"version\":\"\xFF\"}"};
  for (const std::string& content : broken) {
    temp.write("manifest-client.json", content);
    EXPECT_FALSE(load_manifest(temp.text(), "client").has_value()) << content;
  }
  std::filesystem::remove(temp.path() / "manifest-client.json");
  // A folder under the manifest's name can be found but not read as a file, which also counts as
  // no manifest.
  std::filesystem::create_directory(temp.path() / "manifest-client.json");
  EXPECT_FALSE(load_manifest(temp.text(), "client").has_value());
}

TEST(CachedManifest, IsRecognisedOnlyInTheFormItIsSavedIn) {
  TempFolder temp;
  const ManifestData manifest = sample_manifest("1.0");
  EXPECT_FALSE(is_cached_manifest(temp.text(), "client", manifest));
  ASSERT_TRUE(save_manifest(temp.text(), "client", manifest).has_value());
  EXPECT_TRUE(is_cached_manifest(temp.text(), "client", manifest));
  EXPECT_FALSE(is_cached_manifest(temp.text(), "client", sample_manifest("1.1")));
  EXPECT_FALSE(is_cached_manifest(temp.text(), "server", manifest));
  // The same manifest written another way is no match; `load_manifest` still reads it.
  temp.write("manifest-client.json", json::to_json(manifest));
  EXPECT_FALSE(is_cached_manifest(temp.text(), "client", manifest));
  EXPECT_EQ(load_manifest(temp.text(), "client").value().version, "1.0");
}

TEST(CachedManifest, RefusesABuildTypeThatWouldNameAnotherFolder) {
  TempFolder temp;
  temp.write("manifest-x.json", manifest_data_to_pretty_json(sample_manifest("1.0")));
  // This folder does not exist yet. It must still be missing after the refused saves, which shows
  // that the build type is checked before any folder is made.
  const std::string inner = temp.text() + "/Client";
  for (const char* build_type : {"../x", "..\\x", "a/b"}) {
    EXPECT_FALSE(load_manifest(inner, build_type).has_value()) << build_type;
    const auto saved = save_manifest(inner, build_type, sample_manifest("2.0"));
    ASSERT_FALSE(saved.has_value()) << build_type;
    EXPECT_EQ(saved.error().message,
              std::string("build type `") + build_type +
                  "` holds a path separator and cannot name a manifest file");
  }
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "Client"));
  // The manifest in the outer folder must be untouched, still 1.0 and not the 2.0 of the refused
  // saves.
  EXPECT_EQ(load_manifest(temp.text(), "x").value().version, "1.0");
}

TEST(CachedManifest, SaveFailsWithTheSystemsTextWhenTheFolderCannotBeMade) {
  TempFolder temp;
  // A plain file occupies the folder's name, so creating the folder fails and that error reaches
  // the caller.
  temp.write("Client", "a file where the folder should be");
  const auto saved = save_manifest(temp.text() + "/Client", "client", sample_manifest("1.0"));
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().message, "File exists (os error 17)");
}

TEST(DeleteFiles, RemovesListedFilesAndIgnoresEveryFailure) {
  TempFolder temp;
  const auto locked = temp.write("data/locked.bin", "x");
  // A read-only file must be deleted as well.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
  temp.write("data/maps/a.bin", "x");
  temp.write("keep.bin", "x");
  std::filesystem::create_directories(temp.path() / "data/empty");
  // The list mixes separators and holds a duplicate, a missing file and two folders. None of these
  // may stop the rest from being handled. data/maps is empty once a.bin is gone, but folders stay
  // even when they are listed.
  delete_files(temp.text(), {"data/locked.bin", "data\\maps\\a.bin", "data\\maps\\a.bin",
                             "gone.bin", "data/empty", "data/maps"});
  EXPECT_FALSE(std::filesystem::exists(locked));
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "data/maps/a.bin"));
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "data/maps"));
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "data/empty"));
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "keep.bin"));
}

TEST(DeleteFiles, LeavesEveryFileThatAManifestStillListsUnderAnySpelling) {
  TempFolder temp;
  temp.write("a.bin", "a");
  temp.write("d/b.bin", "b");
  temp.write("gone.bin", "g");
  // A second name of a kept file, as a hard link gives it.
  std::filesystem::create_hard_link(temp.path() / "a.bin", temp.path() / "alias.bin");
  // Another spelling in letter case alone: one file where case is ignored, even when the file
  // system gives each spelling an inode number of its own, so it is kept here too.
  temp.write("Data/X.bin", "x");
  temp.write("maps/m.bin", "m");
  ManifestData manifest;
  // No entry is spelled like the name passed for deletion: one has a leading dot, one a backslash,
  // two another letter case. The digests are empty because only the identity of the file matters
  // here.
  manifest.files = {
      {"./a.bin", "", 1}, {"d\\b.bin", "", 1}, {"data/x.bin", "", 1}, {"Maps/M.bin", "", 1}};
  ListedFiles kept;
  ASSERT_TRUE(kept.add("client", manifest).has_value());
  delete_files(temp.text(),
               {"a.bin", "d/b.bin", "alias.bin", "Data/X.bin", "maps/m.bin", "gone.bin"}, kept);
  EXPECT_EQ(temp.read("a.bin"), "a");
  EXPECT_EQ(temp.read("d/b.bin"), "b");
  // No manifest lists this name, but it is the same file on disk as a.bin, so it is kept.
  EXPECT_TRUE(std::filesystem::exists(temp.path() / "alias.bin"));
  EXPECT_EQ(temp.read("Data/X.bin"), "x");
  EXPECT_EQ(temp.read("maps/m.bin"), "m");
  // The one file that matches no entry does go, so the others were not kept merely because nothing
  // was deleted.
  EXPECT_FALSE(std::filesystem::exists(temp.path() / "gone.bin"));
}

// The names as the listing returns them.
std::vector<std::string> listing(const TempFolder& temp) {
  // The order is left unsorted on purpose, since the search tests compare against it. The callback
  // returns false so that the visit goes on through all names.
  std::vector<std::string> names;
  (void)platform::visit_folder(temp.text(), [&](std::string_view name) {
    names.emplace_back(name);
    return false;
  });
  return names;
}

TEST(FindLocalManifest, TakesTheFirstMatchingEntryOfTheListing) {
  TempFolder temp;
  temp.write("manifest-client.json", manifest_data_to_pretty_json(sample_manifest("1.0")));
  temp.write("manifest-server.json", manifest_data_to_pretty_json(sample_manifest("2.0")));
  // Near misses: a capital in the prefix, a capital extension, no hyphen, an extra ending, and
  // another prefix. The match is exact and respects letter case.
  for (const char* ignored : {"Manifest-client.json", "manifest-client.JSON", "manifest.json",
                              "manifest-x.json.tmp", "data.json"}) {
    temp.write(ignored, "not a manifest");
  }
  // The file system decides which manifest is listed first, so the expected version is worked out
  // from the listing instead of being fixed.
  std::string expected;
  for (const std::string& name : listing(temp)) {
    if (name == "manifest-client.json" || name == "manifest-server.json") {
      expected = name == "manifest-client.json" ? "1.0" : "2.0";
      break;
    }
  }
  EXPECT_EQ(find_local_manifest(temp.text()).value().version, expected);
}

TEST(FindLocalManifest, DecidesByTheFirstMatchEvenWhenItIsNoManifest) {
  TempFolder temp;
  temp.write("manifest-client.json", manifest_data_to_pretty_json(sample_manifest("1.0")));
  // Add folders until one is listed before the manifest, then it alone decides.
  for (int i = 0; i < 64; ++i) {
    std::filesystem::create_directory(temp.path() / ("manifest-old" + std::to_string(i) + ".json"));
    const auto names = listing(temp);
    if (names.front().starts_with("manifest-old")) break;
  }
  const bool folder_first = listing(temp).front().starts_with("manifest-old");
  ASSERT_TRUE(folder_first) << "the listing never put a folder first";
  // The readable manifest behind the folder must not be used: the search stops at the first
  // matching name.
  EXPECT_FALSE(find_local_manifest(temp.text()).has_value());
}

TEST(FindLocalManifest, AcceptsTheShortestNameAndGivesNoneWithoutAMatch) {
  TempFolder temp;
  EXPECT_FALSE(find_local_manifest(temp.text() + "/missing").has_value());
  temp.write("readme.txt", "");
  EXPECT_FALSE(find_local_manifest(temp.text()).has_value());
  // Nothing stands between the hyphen and the extension, and the name still matches.
  temp.write("manifest-.json", manifest_data_to_pretty_json(sample_manifest("0.9")));
  EXPECT_EQ(find_local_manifest(temp.text()).value().version, "0.9");
}

TEST(FindLocalManifest, GivesNoneWhenANameIsNoUnicode) {
  TempFolder temp;
  temp.write("manifest-client.json", manifest_data_to_pretty_json(sample_manifest("1.0")));
  temp.write("bad\xFFname", "");
  const auto names = listing(temp);
  // The outcome depends on the order: a bad name listed before the manifest ends the search with
  // nothing, while one listed after it is never reached.
  const bool bad_first = names.front() != "manifest-client.json";
  EXPECT_EQ(find_local_manifest(temp.text()).has_value(), !bad_first);
}

}  // namespace
}  // namespace launcher::file_manager
