/*
 * Checks check_integrity, which compares a folder with a manifest, returns the paths that fail and
 * reports progress to a sink. Full mode compares digests, while quick mode looks only at presence
 * and size. The tests build a folder and a manifest side by side, then compare the failed paths
 * and the reports, both of which must follow manifest order.
 */
#include "services/integrity_check.hpp"

#include <gtest/gtest.h>

#include "core/digest/sha256.hpp"
#include "support/recording_sink.hpp"
#include "support/temp_folder.hpp"

namespace launcher::game_service {
namespace {

using testing::RecordingSink;
using testing::TempFolder;

// SHA-256 of "abc".
constexpr char kAbc[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The members of a braced list are initialised from left to right, so the size is read before the
// vector is moved away.
ManifestData manifest_of(std::vector<ManifestFile> files, std::uint64_t total_size = 0) {
  ManifestData manifest{"1.0.0", "core", files.size(), total_size, std::move(files)};
  return manifest;
}

struct Seen {
  std::optional<std::string> file;
  std::uint64_t downloaded;
  float percent;
  bool operator==(const Seen&) const = default;
};

// Reduces each report to the parts that vary, and checks on the way that the others are the same
// in every report.
std::vector<Seen> seen(const RecordingSink& sink) {
  std::vector<Seen> out;
  for (const DownloadProgress& p : sink.records()) {
    EXPECT_EQ(p.status, "verifying");
    EXPECT_FALSE(p.current_package);
    EXPECT_EQ(p.speed_mbps, 0.0f);
    out.push_back({p.current_file, p.downloaded_bytes, p.progress_percent});
  }
  return out;
}

TEST(CheckIntegrity, FullModeComparesDigestsQuickModeOnlyPresenceAndSize) {
  TempFolder folder;
  folder.write("right.bin", "abc");
  folder.write("same-size.bin", "xyz");
  folder.write("longer.bin", "abcd");
  folder.write("folder.bin/inside", "abc");
  std::string upper = kAbc;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const ManifestData manifest = manifest_of({
      {"right.bin", kAbc, 3},
      {"right.bin", upper, 3},     // letter case of the digest does not matter
      {"same-size.bin", kAbc, 3},  // right size, other content
      {"longer.bin", kAbc, 3},
      {"missing.bin", kAbc, 3},
      {"folder.bin", kAbc, 3},  // a folder where a file belongs
      {"right.bin", std::string(kAbc) + "00", 3},
  });

  RecordingSink sink;
  // The last entry has the right size but a digest two characters too long, so only full mode
  // rejects it. right.bin appears once in the result although three entries name it, because
  // failures are counted per entry.
  EXPECT_EQ(check_integrity(folder.text(), manifest, /*full=*/true, 0, 0, sink),
            (std::vector<std::string>{"same-size.bin", "longer.bin", "missing.bin", "folder.bin",
                                      "right.bin"}));
  // same-size.bin passes here, since its content is never compared.
  EXPECT_EQ(check_integrity(folder.text(), manifest, /*full=*/false, 0, 0, sink),
            (std::vector<std::string>{"longer.bin", "missing.bin", "folder.bin"}));
}

TEST(CheckIntegrity, ReportsBeforeEvery25thEntryAndOnceAtTheEnd) {
  TempFolder folder;
  std::vector<ManifestFile> files;
  // None of these files exist. Their listed sizes still count as scanned, so progress does not
  // depend on what is found.
  for (int i = 0; i < 26; ++i) files.push_back({"f" + std::to_string(i), kAbc, 10});

  RecordingSink sink;
  const auto failed = check_integrity(folder.text(), manifest_of(files), /*full=*/false,
                                      /*scanned_start=*/100, /*total=*/1000, sink);
  EXPECT_EQ(failed.size(), 26u);
  // Reports come before entries 0 and 25 and at the end: 100, then 100 + 25 * 10 = 350, then 100 +
  // 26 * 10 = 360, each taken against a total of 1000.
  EXPECT_EQ(seen(sink), (std::vector<Seen>{
                            {"f0", 100, 10.0f}, {"f25", 350, 35.0f}, {std::nullopt, 360, 36.0f}}));
}

TEST(CheckIntegrity, ATotalOfZeroReportsZeroInsideAndAHundredAtTheEnd) {
  TempFolder folder;
  RecordingSink with_entries;
  check_integrity(folder.text(), manifest_of({{"a", kAbc, 5}}), true, 0, 0, with_entries);
  // A total of zero allows no division, so reports inside the run show 0 percent and the closing
  // one shows 100.
  EXPECT_EQ(seen(with_entries), (std::vector<Seen>{{"a", 0, 0.0f}, {std::nullopt, 5, 100.0f}}));

  RecordingSink without_entries;
  EXPECT_TRUE(check_integrity(folder.text(), manifest_of({}), true, 0, 0, without_entries).empty());
  EXPECT_EQ(seen(without_entries), (std::vector<Seen>{{std::nullopt, 0, 100.0f}}));
}

TEST(CheckIntegrity, ManyFilesCheckedAtOnceStillReportAndFailInManifestOrder) {
  // Files of very different lengths end out of order when several are examined at once.
  TempFolder folder;
  std::vector<ManifestFile> files;
  std::vector<std::string> wrong_content, wrong_size;
  std::vector<Seen> expected_reports;
  std::uint64_t scanned = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string path = "d" + std::to_string(i / 40) + "/f" + std::to_string(i);
    // Every 50th file has about 300000 bytes and the others have 1 to 99, so neighbours take very
    // different times to hash.
    const std::string content(i % 50 == 0 ? 300000 + i : i % 100, static_cast<char>('a' + i % 26));
    // One byte too many fails in both modes.
    if (i % 9 == 4) {
      folder.write(path, content + "!");
      wrong_size.push_back(path);
      wrong_content.push_back(path);
    } else if (i % 5 == 3) {
      // The same length with other content fails only in full mode.
      folder.write(path, std::string(content.size(), '?'));
      wrong_content.push_back(path);
    } else if (i % 11 != 6) {
      folder.write(path, content);
    } else {
      wrong_size.push_back(path);  // never written
      wrong_content.push_back(path);
    }
    Sha256 digest;
    digest.update(content);
    files.push_back({path, digest.finish_hex(), content.size()});
    // Taken before the entry's own size is added, as the report comes before the check. For entry
    // 25 that is 300000 + (1 + ... + 24) = 300300.
    if (i % 25 == 0) expected_reports.push_back({path, scanned, 0.0f});
    scanned += content.size();
  }
  expected_reports.push_back({std::nullopt, scanned, 100.0f});

  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "full" : "quick");
    RecordingSink sink;
    EXPECT_EQ(check_integrity(folder.text(), manifest_of(files), full, 0, 0, sink),
              full ? wrong_content : wrong_size);
    // The reports must be the same in both modes, since they follow the listed sizes and not the
    // bytes read.
    EXPECT_EQ(seen(sink), expected_reports);
  }
}

}  // namespace
}  // namespace launcher::game_service
