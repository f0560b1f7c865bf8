/*
 * Follows a progress report from its numbers to its text. progress_percent does the division,
 * report_download_progress combines it with a speed taken from the received bytes and the start
 * time and sends one DownloadProgress to a sink, and json::to_json writes such a record out.
 * RecordingSink keeps what it is sent, so the tests can read the records back.
 */
#include "services/progress.hpp"

#include <gtest/gtest.h>

#include "support/recording_sink.hpp"

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(ProgressPercent, IsComputedInSinglePrecisionAndNotClamped) {
  EXPECT_EQ(progress_percent(0, 0), 0.0f);
  EXPECT_EQ(progress_percent(5, 0), 0.0f);
  EXPECT_EQ(progress_percent(1, 3), 1.0f / 3.0f * 100.0f);
  // The last digit shows the float steps: 1/3 is rounded before it is multiplied by 100. The same
  // sum in double, rounded to float at the end, would print 33.333332.
  EXPECT_EQ(json::float_text(progress_percent(1, 3)), "33.333336");
  EXPECT_EQ(progress_percent(3, 2), 150.0f);
  // Both counts are rounded to floats first: 2^24 + 1 is no float.
  EXPECT_EQ(progress_percent(16777217, 16777216), 100.0f);
}

TEST(ReportDownloadProgress, SendsOneDownloadingRecord) {
  testing::RecordingSink sink;
  const std::atomic<std::uint64_t> received{4 * 1048576};
  // Percent and speed come from different counts: 512 of 1024 gives 50, while the speed uses the 4
  // MiB in received.
  report_download_progress(sink, 512, 1024, received, std::chrono::steady_clock::now() - 2s,
                           "client", "data/a.bin");
  const auto records = sink.records();
  ASSERT_EQ(records.size(), 1u);
  const DownloadProgress& report = records[0];
  EXPECT_EQ(report.status, "downloading");
  EXPECT_EQ(report.downloaded_bytes, 512u);
  EXPECT_EQ(report.total_bytes, 1024u);
  EXPECT_EQ(report.progress_percent, 50.0f);
  // The clock runs on after the start was computed, so the speed can fall below 2.0 but not exceed
  // it. The lower bound allows a delay of about 0.1 s, as 4 / 1.9 is 2.1 s.
  EXPECT_GT(report.speed_mbps, 1.9f);  // 4 MiB over a little more than two seconds
  EXPECT_LE(report.speed_mbps, 2.0f);
  EXPECT_EQ(report.current_package, "client");
  EXPECT_EQ(report.current_file, "data/a.bin");
}

TEST(ReportDownloadProgress, SendsZeroSpeedAndPercentWhenThereIsNothingToDivideBy) {
  testing::RecordingSink sink;
  // Bytes have arrived, so a zero speed can come from the elapsed time alone.
  const std::atomic<std::uint64_t> received{1000};
  // A start that is not yet behind us measures no elapsed time.
  report_download_progress(sink, 10, 0, received, std::chrono::steady_clock::now() + 1h, "p", "f");
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].speed_mbps, 0.0f);
  EXPECT_EQ(sink.records()[0].progress_percent, 0.0f);
}

TEST(DownloadProgressJson, WritesEveryKeyCompactlyInOrder) {
  // Absent names must be written as null and not left out, and whole floats keep their ".0".
  DownloadProgress launched{.downloaded_bytes = 0,
                            .total_bytes = 0,
                            .progress_percent = 100.0f,
                            .speed_mbps = 0.0f,
                            .current_package = std::nullopt,
                            .current_file = std::nullopt,
                            .status = launched_status()};
  EXPECT_EQ(json::to_json(launched),
            R"({"downloaded_bytes":0,"total_bytes":0,"progress_percent":100.0,"speed_mbps":0.0,)"
            R"("current_package":null,"current_file":null,"status":"launched"})");
  // The largest 64-bit count would lose digits if it went through a double on its way to the text.
  DownloadProgress checking{.downloaded_bytes = 18446744073709551615u,
                            .total_bytes = 3,
                            .progress_percent = progress_percent(1, 3),
                            .speed_mbps = 1.5f,
                            .current_package = "client",
                            .current_file = "a\"b",
                            .status = "checking"};
  EXPECT_EQ(json::to_json(checking),
            R"({"downloaded_bytes":18446744073709551615,"total_bytes":3,)"
            R"("progress_percent":33.333336,"speed_mbps":1.5,"current_package":"client",)"
            R"("current_file":"a\"b","status":"checking"})");
  testing::RecordingSink sink;
  emit_progress(sink, launched);
  ASSERT_EQ(sink.records().size(), 1u);
  EXPECT_EQ(sink.records()[0].status, "launched");
}

}  // namespace
}  // namespace launcher
