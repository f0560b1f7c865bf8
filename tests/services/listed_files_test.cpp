/*
 * Checks ListedFiles, which takes in one package manifest after another through add and then
 * answers questions about paths. The first test feeds it small sets of packages and compares the
 * text of the first refusal; the second looks at lookups and the stored path list after two
 * accepted manifests. Both rest on the same rule: spellings such as ./x or d\x mean the file x or
 * d/x, so conflicts and lookups go by the file and not by the text in the manifest.
 */
#include "services/listed_files.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace launcher::file_manager {
namespace {

ManifestData listing_of(std::vector<ManifestFile> files) {
  ManifestData manifest;
  manifest.files = std::move(files);
  return manifest;
}

TEST(ListedFilesOfManifests, RefuseEntriesForOneFileThatDisagreeAndFilesAtACachedManifestsName) {
  const std::string a(64, 'a');
  const std::string b(64, 'b');
  struct Package {
    std::string build_type;
    std::vector<ManifestFile> files;
  };
  struct Case {
    std::string name;
    std::vector<Package> packages;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"one file listed twice alike", {{"core", {{"x", a, 1}, {"./x", a, 1}, {"x", a, 1}}}}, ""},
      {"digests that differ in letter case only",
       {{"core", {{"x", a, 1}, {"x", std::string(64, 'A'), 1}}}},
       ""},
      {"x twice", {{"core", {{"x", a, 1}, {"x", b, 1}}}}, "x is listed with two digests"},
      {"x and ./x",
       {{"core", {{"x", a, 1}, {"./x", b, 1}}}},
       "x is listed with two digests (also as ./x)"},
      {"d/x and d\\x",
       {{"core", {{"d/x", a, 1}, {"d\\x", b, 1}}}},
       "d/x is listed with two digests (also as d\\x)"},
      {"two packages",
       {{"core", {{"x", a, 1}}}, {"maps", {{"x", b, 1}}}},
       "x is listed with two digests"},
      {"two sizes", {{"core", {{"x", a, 1}, {"x", a, 2}}}}, "x is listed with two sizes"},
      {"own cache name",
       {{"core", {{"manifest-core.json", a, 1}}}},
       "manifest-core.json is listed as a game file but is the name of the launcher's cached "
       "manifest of package core"},
      {"own cache name respelled",
       {{"core", {{"./manifest-core.json", a, 1}}}},
       "./manifest-core.json is listed as a game file but is the name of the launcher's cached "
       "manifest of package core"},
      {"a later package's cache name",
       {{"core", {{"manifest-extra.json", a, 1}}}, {"extra", {}}},
       "manifest-extra.json is listed as a game file but is the name of the launcher's cached "
       "manifest of package extra"},
      {"an earlier package's cache name",
       {{"extra", {}}, {"core", {{"manifest-extra.json", a, 1}}}},
       "manifest-extra.json is listed as a game file but is the name of the launcher's cached "
       "manifest of package extra"},
      {"names that no cached manifest takes",
       {{"core",
         {{"d/manifest-core.json", a, 1},
          {"Manifest-core.json", a, 1},
          {"manifest-maps.json", a, 1}}}},
       ""},
  };
  for (const Case& test : cases) {
    std::vector<ManifestData> manifests;
    for (const Package& package : test.packages) manifests.push_back(listing_of(package.files));
    ListedFiles listed;
    Status status;
    // Stops at the first refusal, which relies on a default Status counting as success. For "a
    // later package's cache name" the add of core passes, since extra is not known yet, and the
    // add of extra is what fails.
    for (std::size_t i = 0; i < manifests.size() && status; ++i) {
      status = listed.add(test.packages[i].build_type, manifests[i]);
    }
    // error() is read on failure alone; an accepted list compares as the empty text.
    EXPECT_EQ(status ? "" : status.error().message, test.error) << test.name;
  }
}

TEST(ListedFilesOfManifests, KnowEveryFileByEverySpelling) {
  ManifestData first = listing_of({{"a.bin", "", 1}, {"d\\b.bin", "", 1}});
  // ./a.bin agrees with a.bin of the first manifest in digest and size, so it is accepted and adds
  // no new path.
  ManifestData second = listing_of({{"./a.bin", "", 1}, {"e/c.bin", "", 1}});
  // Enough files to make the table grow while they are added.
  for (int i = 0; i < 100; ++i) second.files.push_back({"f" + std::to_string(i), "", 1});
  ListedFiles listed;
  EXPECT_FALSE(listed.names("a.bin"));
  ASSERT_TRUE(listed.add("core", first).has_value());
  ASSERT_TRUE(listed.add("maps", second).has_value());
  for (const char* path : {"a.bin", "./a.bin", "d/b.bin", "d\\b.bin", "e//c.bin", "f0", "f99"}) {
    EXPECT_TRUE(listed.names(path)) << path;
  }
  // Case counts, a folder or a bare file name is no match, and f100 is one past the last file. A
  // cached manifest's name is reserved but not listed.
  for (const char* path : {"A.bin", "d", "b.bin", "f100", "manifest-core.json"}) {
    EXPECT_FALSE(listed.names(path)) << path;
  }
  // Unlike names, has_key does not normalize: it finds the stored spelling with forward slashes
  // and misses the backslash one.
  EXPECT_TRUE(listed.has_key("d/b.bin"));
  EXPECT_FALSE(listed.has_key("d\\b.bin"));
  // 2 + 2 + 100 entries less the repeated a.bin make 103, kept in the order of their first
  // listing.
  ASSERT_EQ(listed.paths().size(), 103u);
  EXPECT_EQ(listed.paths()[0], "a.bin");
  EXPECT_EQ(listed.paths()[1], "d/b.bin");
  EXPECT_EQ(listed.paths()[2], "e/c.bin");
}

}  // namespace
}  // namespace launcher::file_manager
