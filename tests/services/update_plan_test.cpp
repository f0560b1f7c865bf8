/*
 * Covers update planning in its two steps. diff_manifests compares the cached manifest with the
 * remote one and yields new, changed and deleted paths, a download size and a change ratio.
 * plan_package_update takes that result, looks at the files on disk, drops those that are already
 * correct, and reports its progress to a sink. The helpers share one rule, that a file's content
 * is "content of " plus its path, so an installed file matches its manifest entry; tests then
 * alter digests, sizes or contents to create differences.
 */
#include "services/update_plan.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/digest/sha256.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_folder.hpp"

namespace launcher {
namespace {

using Paths = std::vector<std::string>;
using launcher::testing::RecordingSink;
using launcher::testing::TempFolder;

// Gives lowercase hex, which some tests turn to upper case to get the same digest as a different
// text.
std::string sha256_of(std::string_view content) {
  Sha256 digest;
  digest.update(content);
  return digest.finish_hex();
}

// Entries whose digest is that of the text "content of " + path, size its length.
ManifestData manifest_of(const Paths& paths, std::uint64_t declared_total = 0) {
  // The declared total is stored as given and not summed from the entries, so a test can tell a
  // declared size from a computed one.
  ManifestData manifest{.version = "2",
                        .build_type = "remote-type",
                        .file_count = paths.size(),
                        .total_size = declared_total,
                        .files = {}};
  for (const std::string& path : paths) {
    const std::string content = "content of " + path;
    manifest.files.push_back({path, sha256_of(content), content.size()});
  }
  return manifest;
}

// Must write the same text that manifest_of hashes, or each installed file would count as wrong.
void install(const TempFolder& temp, const Paths& paths) {
  for (const std::string& path : paths) temp.write(path, "content of " + path);
}

// The numbers start at 0: many("m", 3) gives m0, m1, m2.
Paths many(const std::string& prefix, int count) {
  Paths paths;
  for (int i = 0; i < count; ++i) paths.push_back(prefix + std::to_string(i));
  return paths;
}

// With nothing to compare against, the remote list is taken over as it is, with the repeated "a"
// kept. The size is the declared 12345, although the three entries add up to 36.
TEST(DiffManifests, WithoutLocalManifestListsEveryRemoteEntryAndTheDeclaredTotal) {
  auto remote = manifest_of({"a", "b", "a"}, 12345);
  const PackageUpdate update = diff_manifests(std::nullopt, remote);
  EXPECT_EQ(update.build_type, "remote-type");
  EXPECT_TRUE(update.is_fresh_install);
  EXPECT_EQ(update.new_files, (Paths{"a", "b", "a"}));
  EXPECT_TRUE(update.changed_files.empty());
  EXPECT_EQ(update.download_size, 12345u);
  EXPECT_EQ(update.change_ratio, 1.0f);

  // Even an empty remote list counts as a fresh install with ratio 1 and the declared size.
  const PackageUpdate empty = diff_manifests(std::nullopt, manifest_of({}, 77));
  EXPECT_TRUE(empty.is_fresh_install);
  EXPECT_TRUE(empty.new_files.empty());
  EXPECT_EQ(empty.download_size, 77u);
  EXPECT_EQ(empty.change_ratio, 1.0f);
}

TEST(DiffManifests, ComparesDigestTextsExactlyInRemoteOrder) {
  ManifestData local = manifest_of({"same", "changed", "upper", "gone1", "gone2"});
  ManifestData remote = manifest_of({"new2", "changed", "same", "upper", "new1"});
  local.files[1].sha256 = "0000";
  local.files[1].size = 999;  // sizes of the cached entry never count
  // The same digest in capitals must count as changed, because digests are compared as text.
  for (char& c : local.files[2].sha256) c = static_cast<char>(std::toupper(c));
  const PackageUpdate update = diff_manifests(local, remote);
  EXPECT_FALSE(update.is_fresh_install);
  EXPECT_EQ(update.new_files, (Paths{"new2", "new1"}));
  EXPECT_EQ(update.changed_files, (Paths{"changed", "upper"}));
  EXPECT_EQ(update.deleted_files, (Paths{"gone1", "gone2"}));
  // Entries 0, 1, 3 and 4 are new2, changed, upper and new1. Only "same" at index 2 is left out,
  // and deleted files add nothing.
  EXPECT_EQ(update.download_size, remote.files[0].size + remote.files[1].size +
                                      remote.files[3].size + remote.files[4].size);
  EXPECT_EQ(update.change_ratio, 4.0f / 5.0f);
}

TEST(DiffManifests, EqualManifestsAndRemovedOnlyPlanNoDownload) {
  const ManifestData local = manifest_of({"a", "b"});
  const PackageUpdate equal = diff_manifests(local, local);
  EXPECT_TRUE(equal.new_files.empty() && equal.changed_files.empty() &&
              equal.deleted_files.empty());
  EXPECT_EQ(equal.download_size, 0u);
  EXPECT_EQ(equal.change_ratio, 0.0f);
  EXPECT_FALSE(equal.is_fresh_install);

  const PackageUpdate removed = diff_manifests(local, manifest_of({}));
  EXPECT_EQ(removed.deleted_files, (Paths{"a", "b"}));
  EXPECT_EQ(removed.download_size, 0u);
  // The ratio divides by the number of remote entries; with none it is set to 1, although there is
  // nothing to download.
  EXPECT_EQ(removed.change_ratio, 1.0f);
}

// The second entry for "a" replaces the first one's digest and size. So "a" differs from the local
// digest, is listed once, and costs 5 bytes and not 12.
TEST(DiffManifests, APathListedTwiceKeepsItsFirstPlaceAndItsLastEntry) {
  ManifestData remote = manifest_of({"a", "b", "a"});
  remote.files[2].sha256 = "ff";
  remote.files[2].size = 5;
  const ManifestData local = manifest_of({"a", "b"});
  const PackageUpdate update = diff_manifests(local, remote);
  EXPECT_EQ(update.changed_files, (Paths{"a"}));
  EXPECT_EQ(update.download_size, 5u);
  EXPECT_EQ(update.change_ratio, 1.0f / 3.0f);  // the list's length counts the repeat
}

TEST(PlanPackageUpdate, LeavesAPlanWithoutDownloadsAlone) {
  TempFolder temp;
  RecordingSink sink;
  // A fresh install without files leaves nothing to examine, so the plan must come back with its
  // declared size of 10 and its fresh flag, and without a report.
  PackageUpdate update = diff_manifests(std::nullopt, manifest_of({}, 10));
  const PackageUpdate planned =
      plan_package_update(temp.text(), manifest_of({}, 10), update, 0, 10, sink);
  EXPECT_TRUE(planned.is_fresh_install);
  EXPECT_EQ(planned.download_size, 10u);
  EXPECT_EQ(planned.change_ratio, 1.0f);
  EXPECT_TRUE(sink.records().empty());
}

TEST(PlanPackageUpdate, DropsFilesAlreadyCorrectOnDisk) {
  struct Case {
    const char* name;
    Paths remote;
    Paths on_disk;
    Paths still_new;
    // Finding even one correct file on disk ends the fresh install; the flag stays set when none
    // is found.
    bool fresh;
  };
  const Case cases[] = {
      {"all present", {"a", "d/b", "d/c"}, {"a", "d/b", "d/c"}, {}, false},
      {"partly present", {"a", "d/b", "d/c"}, {"d/b"}, {"a", "d/c"}, false},
      {"nothing present", {"a", "d/b"}, {}, {"a", "d/b"}, true},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    RecordingSink sink;
    install(temp, c.on_disk);
    // The declared total is far from the real sum, so it would show if it were left in the plan.
    // For "partly present" the new size is 12 + 14 = 26 and the ratio 2/3.
    const ManifestData remote = manifest_of(c.remote, 1000000);
    const PackageUpdate planned = plan_package_update(
        temp.text(), remote, diff_manifests(std::nullopt, remote), 0, 1000000, sink);
    EXPECT_EQ(planned.new_files, c.still_new) << c.name;
    EXPECT_EQ(planned.is_fresh_install, c.fresh) << c.name;
    std::uint64_t size = 0;
    for (const std::string& path : c.still_new) size += ("content of " + path).size();
    EXPECT_EQ(planned.download_size, size) << c.name;  // no longer the declared total
    EXPECT_EQ(planned.change_ratio,
              static_cast<float>(c.still_new.size()) / static_cast<float>(c.remote.size()))
        << c.name;
  }
}

// The capitals in the local digests make the diff list all three files as changed. The disk then
// decides: "upper" has the remote content and is dropped, while the other two stay.
TEST(PlanPackageUpdate, KeepsWrongUnreadableAndCaseChangedFilesByTheirDisk) {
  TempFolder temp;
  RecordingSink sink;
  ManifestData remote = manifest_of({"wrong", "folder", "upper"});
  install(temp, {"upper"});
  temp.write("wrong", "other content");
  // A folder at the file's path exists but cannot be read as a file, so it must stay in the plan
  // and not end the planning.
  std::filesystem::create_directories(temp.path() / "folder");
  ManifestData local = remote;
  for (ManifestFile& file : local.files) {
    for (char& c : file.sha256) c = static_cast<char>(std::toupper(c));
  }
  const PackageUpdate planned =
      plan_package_update(temp.text(), remote, diff_manifests(local, remote), 0, 100, sink);
  EXPECT_EQ(planned.changed_files, (Paths{"wrong", "folder"}));
  EXPECT_FALSE(planned.is_fresh_install);
  EXPECT_EQ(sink.records().size(), 3u);  // every existing file is reported
}

TEST(PlanPackageUpdate, ReportsEachExistingFileAndMissingOnesEvery250AndAtTheLast) {
  TempFolder temp;
  RecordingSink sink;
  Paths paths = many("m", 600);
  // Placed at index 100, "present" is the 101st file and moves the later ones back by one. The
  // 250th examined is therefore m248, not m249.
  paths.insert(paths.begin() + 100, "present");
  install(temp, {"present"});
  const ManifestData remote = manifest_of(paths);
  const PackageUpdate diff = diff_manifests(std::nullopt, remote);
  const PackageUpdate planned =
      plan_package_update(temp.text(), remote, diff, 0, diff.download_size, sink);
  EXPECT_EQ(planned.new_files.size(), 600u);
  Paths reported;
  for (const DownloadProgress& report : sink.records()) reported.push_back(*report.current_file);
  // The 101st examined file exists; the 250th and 500th examined and the 601st (last) are missing.
  EXPECT_EQ(reported, (Paths{"present", "m248", "m498", "m599"}));
}

// The count does not start again at the second list. After 200 new files the 250th examined is the
// 50th changed one, c49, and the 300th and last is c99. None of them is on disk, so two reports
// are sent.
TEST(PlanPackageUpdate, CountsExaminedFilesAcrossNewAndChangedLists) {
  TempFolder temp;
  RecordingSink sink;
  const Paths changed = many("c", 100);
  Paths all = many("n", 200);
  all.insert(all.end(), changed.begin(), changed.end());
  const ManifestData remote = manifest_of(all);
  ManifestData local = manifest_of(changed);
  // Any text unlike the remote digest puts these 100 files on the changed list.
  for (ManifestFile& file : local.files) file.sha256 = "old";
  const PackageUpdate diff = diff_manifests(local, remote);
  ASSERT_EQ(diff.new_files.size(), 200u);
  ASSERT_EQ(diff.changed_files.size(), 100u);
  // Reported bytes begin at this offset. The 500 extra bytes in the total keep the last report
  // below 100 percent, so a percentage taken from this package alone would show.
  const std::uint64_t start = 1000;
  const std::uint64_t total = start + diff.download_size + 500;
  plan_package_update(temp.text(), remote, diff, start, total, sink);

  const auto records = sink.records();
  ASSERT_EQ(records.size(), 2u);
  std::uint64_t after_250 = start;
  // The remote list holds the new files at 0 to 199 and the changed ones from 200 on, so both
  // loops together add up the first 250 examined files.
  for (int i = 0; i < 200; ++i) after_250 += remote.files[i].size;
  for (int i = 200; i < 250; ++i) after_250 += remote.files[i].size;
  const DownloadProgress& first = records[0];
  EXPECT_EQ(first.status, "checking");
  EXPECT_EQ(first.current_file, "c49");
  EXPECT_EQ(first.current_package, std::nullopt);
  EXPECT_EQ(first.downloaded_bytes, after_250);
  EXPECT_EQ(first.total_bytes, total);
  EXPECT_EQ(first.progress_percent,
            static_cast<float>(after_250) / static_cast<float>(total) * 100.0f);
  EXPECT_EQ(first.speed_mbps, 0.0f);
  EXPECT_EQ(records[1].current_file, "c99");
  // Missing files count towards the bytes as well: the figure is what has been examined, not what
  // has been received.
  EXPECT_EQ(records[1].downloaded_bytes, start + diff.download_size);
}

TEST(PlanPackageUpdate, ReportsZeroPercentWhenTheTotalIsZero) {
  TempFolder temp;
  RecordingSink sink;
  install(temp, {"a", "b"});
  const ManifestData remote = manifest_of({"a", "b", "c"}, 0);
  plan_package_update(temp.text(), remote, diff_manifests(std::nullopt, remote), 0, 0, sink);
  const auto records = sink.records();
  // "a" and "b" are reported because they exist, "c" because it is the last file.
  ASSERT_EQ(records.size(), 3u);
  for (const DownloadProgress& report : records) {
    EXPECT_EQ(report.progress_percent, 0.0f);
    EXPECT_EQ(report.total_bytes, 0u);
  }
}

TEST(PlanPackageUpdate, FindsFilesInSubfoldersThroughBackslashPaths) {
  TempFolder temp;
  RecordingSink sink;
  // The backslashes are part of the hashed text, so the file below is written with this very path
  // in its content. To be found, they must be taken as folder separators, in the manifest path and
  // in the install folder alike.
  const ManifestData remote = manifest_of({"data\\maps\\a.bin"});
  temp.write("Client/data/maps/a.bin", "content of data\\maps\\a.bin");
  const PackageUpdate planned = plan_package_update(
      temp.text() + "\\Client", remote, diff_manifests(std::nullopt, remote), 0, 1, sink);
  EXPECT_TRUE(planned.new_files.empty());
}

TEST(SumListedSizes, AddsRemoteSizesAndNothingForUnknownPaths) {
  const ManifestData remote = manifest_of({"a", "bb"});
  const PathIndex index = index_manifest_files(remote.files);
  // "a" is in both lists and counts twice, and "unknown" adds nothing: 12 + 13 + 12 = 37.
  EXPECT_EQ(sum_listed_sizes({"a", "unknown"}, {"bb", "a"}, index),
            2 * remote.files[0].size + remote.files[1].size);
  EXPECT_EQ(change_ratio(1, 3), 1.0f / 3.0f);
  EXPECT_EQ(change_ratio(0, 0), 1.0f);
}

}  // namespace
}  // namespace launcher
