#include "services/game_install.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/json/record_reader.hpp"
#include "services/download_manager.hpp"
#include "standin/standin.hpp"
#include "support/temp_folder.hpp"

namespace launcher::game_service {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> paths_of(const std::vector<ManifestFile>& files) {
  std::vector<std::string> paths;
  for (const ManifestFile& file : files) paths.push_back(file.path);
  return paths;
}

TEST(SelectManifestFiles, TakesEveryMatchingEntryInManifestOrder) {
  ManifestData manifest;
  manifest.files = {{"a", "1", 1}, {"B", "2", 2}, {"c", "3", 3}, {"a", "4", 4}};
  // The manifest sets the order and the count: both entries named a are taken, though asking for a
  // twice adds nothing. The lower-case b does not match B, and unknown names are skipped.
  const auto selected = select_manifest_files(manifest, {"c", "a", "a", "b", "missing"});
  EXPECT_EQ(paths_of(selected), (std::vector<std::string>{"a", "c", "a"}));
  EXPECT_EQ(selected[2].sha256, "4");
  EXPECT_TRUE(select_manifest_files(manifest, {}).empty());
}

class CancelRecorder final : public ProgressSink {
 public:
  void emit(const DownloadProgress& progress) override {
    statuses.push_back(progress.status);
    // Equal byte counts mean that the last content has arrived, so the cancel falls between the
    // final download and the steps that follow it.
    if (progress.status == "downloading" && progress.downloaded_bytes == progress.total_bytes) {
      download_manager::download_cancelled.cancel();
    }
    last = progress;
  }
  std::vector<std::string> statuses;
  DownloadProgress last;
};

// A file that cannot be opened leaves the text empty, which does not parse, so a missing manifest
// and a broken one both give nothing.
std::optional<ManifestData> cached(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  auto manifest = manifest_data_from_json(text.str());
  if (!manifest) return std::nullopt;
  return *manifest;
}

TEST(InstallOrUpdate, CancelAfterTheLastFileKeepsEveryEntryButDeletesNothing) {
  standin::Process server;
  const launcher::testing::TempFolder root_folder;
  const fs::path root = root_folder.path();
  ServiceConfig config;
  config.api_base_url = server.api_base();
  CancelRecorder window;

  server.control(R"({"op":"publish","client":{"version":"1","packages":{"core":{"files":
      {"old.bin":{"text":"old"},"keep.bin":{"text":"keep"}}}}}})");
  ASSERT_TRUE(install_or_update(config, window, root.string(), std::nullopt).has_value());
  server.control(R"({"op":"publish","client":{"version":"2","packages":{"core":{"files":
      {"keep.bin":{"text":"keep"},"new.bin":{"text":"new"}}}}}})");

  window.statuses.clear();
  auto installed = install_or_update(config, window, root.string(), std::nullopt);
  // Cleared before the first assertion, because a failed one would leave the flag set for later
  // tests.
  download_manager::download_cancelled.exchange(false);
  ASSERT_TRUE(installed.has_value()) << installed.error().message;
  EXPECT_EQ(window.statuses.back(), "cancelled");
  EXPECT_EQ(window.last.downloaded_bytes, 0u);
  // Only the 3 bytes of new.bin had to be fetched, since keep.bin is unchanged. The closing report
  // puts the downloaded count back to 0.
  EXPECT_EQ(window.last.total_bytes, 3u);
  const fs::path folder = root / "Client";
  EXPECT_TRUE(fs::exists(folder / "new.bin"));
  EXPECT_TRUE(fs::exists(folder / "old.bin"));
  auto partial = cached(folder / "manifest-core.json");
  ASSERT_TRUE(partial.has_value());
  EXPECT_EQ(partial->version, "2");
  // old.bin is not part of version 2, but it is still on disk and so stays listed, which makes 3
  // files and 4 + 3 + 3 = 10 bytes.
  EXPECT_EQ(paths_of(partial->files), (std::vector<std::string>{"keep.bin", "new.bin", "old.bin"}));
  EXPECT_EQ(partial->file_count, 3u);
  EXPECT_EQ(partial->total_size, 4u + 3u + 3u);
}

}  // namespace
}  // namespace launcher::game_service
