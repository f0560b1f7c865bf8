#include "services/download_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "core/digest/sha256.hpp"
#include "core/json/value.hpp"
#include "standin/standin.hpp"
#include "support/temp_folder.hpp"

namespace launcher::download_manager {
namespace {

// Stores a report before calling the hook, so a hook that cancels or inspects the run already
// finds that report in the list. There is no locking, so one recorder serves one run at a time.
class Recorder final : public ProgressSink {
 public:
  void emit(const DownloadProgress& progress) override {
    reports.push_back(progress);
    if (on_report) on_report(progress);
  }
  std::vector<DownloadProgress> reports;
  std::function<void(const DownloadProgress&)> on_report;
};

std::string digest_of(std::string_view content) {
  Sha256 digest;
  digest.update(content);
  return digest.finish_hex();
}

// Walks the members of the root object and converts the one whose key matches. The result is -1
// when the key is absent, which cannot be mistaken for a count of 0. The answer has to be valid
// JSON with an unsigned number under that key.
double number_of(const std::string& answer, std::string_view key) {
  auto value = json::parse(answer);
  for (const json::Member member : value->root().members()) {
    if (member.key == key) return static_cast<double>(member.value.unsigned_integer());
  }
  return -1;
}

class DownloadFilesTest : public ::testing::Test {
 protected:
  // A cancel left over from an earlier test would interrupt the next run before it did anything.
  void SetUp() override { download_cancelled.exchange(false); }
  void TearDown() override { download_cancelled.exchange(false); }

  // Stores `content` in the stand-in and returns its manifest entry.
  ManifestFile stored(const std::string& path, const std::string& content) {
    // The list grows with each call and is published whole, so files stored earlier stay in the
    // package. After a.bin and b.bin it holds two entries joined by a comma. Path and content go
    // in unescaped, so they must not contain quotes, backslashes or control characters.
    files_json_ += (files_json_.empty() ? "" : ",") + std::string("\"") + path + "\":{\"text\":\"" +
                   content + "\"}";
    server_.control(R"({"op":"publish","client":{"version":"1","packages":{"p":{"files":{)" +
                    files_json_ + "}}}}}");
    return ManifestFile{path, digest_of(content), content.size()};
  }

  Result<DownloadOutcome> run(const std::vector<ManifestFile>& files, std::uint64_t start = 0) {
    return download_files(recorder_, config_, server_.origin() + "/files/client/objects/", files,
                          folder_.text(), "p", start, 1000, listed_);
  }

  int requests_for(const ManifestFile& file) {
    return static_cast<int>(number_of(
        server_.control(R"({"op":"count","path":"/files/client/objects/)" + file.sha256 + "\"}"),
        "count"));
  }

  standin::Process server_;
  ServiceConfig config_;
  Recorder recorder_;
  launcher::testing::TempFolder folder_;
  file_manager::ListedFiles listed_;
  std::string files_json_;
};

TEST_F(DownloadFilesTest, EmptyListCompletesWithTheStartValueUnlessCancelled) {
  auto outcome = run({}, 42);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(std::get<Complete>(*outcome).downloaded, 42u);

  // With the flag set, even a run with nothing to do must end as Interrupted, with no completed
  // files. Neither run reports progress.
  download_cancelled.cancel();
  outcome = run({}, 42);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(std::get<Interrupted>(*outcome).completed.empty());
  EXPECT_TRUE(recorder_.reports.empty());
}

TEST_F(DownloadFilesTest, CorrectFilesAreKeptWithOneReportAndNoRequest) {
  const ManifestFile correct = stored("data/ok.bin", "already here");
  ManifestFile upper = stored("data/upper.bin", "capitals");
  // The digest comparison has to ignore letter case, or this correct file would be fetched again.
  for (char& c : upper.sha256) c = static_cast<char>(std::toupper(c));
  const ManifestFile wrong = stored("data/wrong.bin", "new content");
  folder_.write("data/ok.bin", "already here");
  folder_.write("data/upper.bin", "capitals");
  folder_.write("data/wrong.bin", "old");

  auto outcome = run({correct, upper, wrong}, 100);
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // Kept files count as downloaded although nothing was fetched: 100 + 12 + 8 + 11 = 131. The
  // first two reports accordingly stand at 112 and 120.
  EXPECT_EQ(std::get<Complete>(*outcome).downloaded, 100 + correct.size + upper.size + wrong.size);
  EXPECT_EQ(requests_for(correct), 0);
  EXPECT_EQ(requests_for(upper), 0);
  EXPECT_EQ(requests_for(wrong), 1);
  EXPECT_EQ(folder_.read("data/wrong.bin"), "new content");

  ASSERT_EQ(recorder_.reports.size(), 3u);  // one per kept file, one chunk of the small download
  EXPECT_EQ(recorder_.reports[0].downloaded_bytes, 100 + correct.size);
  EXPECT_EQ(recorder_.reports[0].current_file, "data/ok.bin");
  EXPECT_EQ(recorder_.reports[0].current_package, "p");
  EXPECT_EQ(recorder_.reports[0].speed_mbps, 0.0f);  // nothing was received
  EXPECT_EQ(recorder_.reports[1].downloaded_bytes, 100 + correct.size + upper.size);
  EXPECT_EQ(recorder_.reports[2].status, "downloading");
}

TEST_F(DownloadFilesTest, CancelAfterTheLastFileEndedStillInterrupts) {
  const ManifestFile a = stored("a.bin", "aaaa");
  const ManifestFile b = stored("b.bin", "bbbb");
  // The sum reaches 8 only with the last byte of the second file, so the cancel arrives when no
  // content is left to fetch. The outcome must still be Interrupted, yet name both files as
  // completed.
  recorder_.on_report = [&](const DownloadProgress& progress) {
    if (progress.downloaded_bytes == a.size + b.size) download_cancelled.cancel();
  };
  auto outcome = run({a, b});
  ASSERT_TRUE(outcome.has_value());
  auto completed = std::get<Interrupted>(*outcome).completed;
  // Transfers may end in either order, so the names are sorted before comparing.
  std::sort(completed.begin(), completed.end());
  EXPECT_EQ(completed, (std::vector<std::string>{"a.bin", "b.bin"}));
  EXPECT_EQ(folder_.read("b.bin"), "bbbb");
}

TEST_F(DownloadFilesTest, AtMostSixteenTransfersAreInProgress) {
  std::vector<ManifestFile> files;
  for (int i = 0; i < 24; ++i)
    files.push_back(stored("f" + std::to_string(i), "file" + std::to_string(i)));
  // Every answer hangs after its head until the rule is cleared, then sends its body.
  server_.control(
      R"({"op":"fault","path":"/files/client/objects/","prefix":true,"stall_after":0,"resume":true})");
  // Counts every request under the objects path. While the answers hang no transfer can end, so
  // this number equals the transfers in progress.
  const auto requests = [&] {
    return static_cast<int>(number_of(
        server_.control(R"({"op":"count","path":"/files/client/objects/","prefix":true})"),
        "count"));
  };
  Result<DownloadOutcome> outcome = fail("not run");
  std::thread runner([&] { outcome = run(files); });
  // Polls for at most 200 times 50 ms, so a run that never reaches 16 fails the check below
  // instead of hanging here.
  for (int waited = 0; requests() < 16 && waited < 200; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Gives a seventeenth request time to show up; checking as soon as 16 arrived would not prove
  // the upper limit.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // This must not be a fatal assertion: returning here would destroy a thread that is still
  // joinable and end the process.
  EXPECT_EQ(requests(), 16);
  // Clearing the rule releases the hanging answers. It has to come before the join, which waits
  // for the run to finish.
  server_.control(R"({"op":"clear"})");
  runner.join();
  ASSERT_TRUE(outcome.has_value()) << outcome.error().message;
  // f0 to f9 hold 5 bytes each and f10 to f23 hold 6, so 50 + 84 = 134.
  EXPECT_EQ(std::get<Complete>(*outcome).downloaded, 10 * 5 + 14 * 6u);
  EXPECT_EQ(requests(), 24);
}

TEST_F(DownloadFilesTest, TwoRunsOnOneFileNeverShareItsPartialFile) {
  const std::string content(200000, 'z');
  const ManifestFile big = stored("data/big.bin", content);
  // Slow enough that the two runs overlap for a while.
  server_.control(R"({"op":"fault","path":"/files/client/objects/","prefix":true,"rate":400000})");
  // The base address has no closing slash here, while run passes one, so both forms are exercised.
  const auto run_on_its_own = [&](const ManifestFile& entry) {
    Recorder recorder;  // each command has a window of its own
    return download_files(recorder, config_, server_.origin() + "/files/client/objects", {entry},
                          folder_.text(), "p", 0, entry.size, listed_);
  };
  Result<DownloadOutcome> first = fail("not run");
  Result<DownloadOutcome> second = fail("not run");
  std::thread one([&] { first = run_on_its_own(big); });
  std::thread two([&] {
    // The path is spelled differently but names the same file, so comparing the path texts alone
    // would not reveal the clash.
    second = run_on_its_own(ManifestFile{"./data//big.bin", big.sha256, big.size});
  });
  one.join();
  two.join();
  ASSERT_TRUE(first.has_value()) << first.error().message;
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_EQ(folder_.read("data/big.bin"), content);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "data/big.bin.part"));
}

}  // namespace
}  // namespace launcher::download_manager
