#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/updater/update_feed.hpp"
#include "framework/updater/updater.hpp"

namespace framework::updater {
namespace {

using nlohmann::json;

TEST(UpdateFeed, NotesAndDateMayBeAbsentOrNull) {
  for (const char* body :
       {R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"https://h/l","signature":"s"}}})",
        R"({"version":"0.2.0","notes":null,"pub_date":null,)"
        R"("platforms":{"linux-x86_64":{"url":"https://h/l","signature":"s"}}})"}) {
    const auto offer = read_update_feed(body, "linux-x86_64", "0.1.0");
    ASSERT_TRUE(offer && *offer) << body;
    const json handle = update_handle_json(**offer, 1);
    EXPECT_TRUE(handle.at("date").is_null()) << body;
    EXPECT_TRUE(handle.at("body").is_null()) << body;
  }
}

// Another platform's feed need not list every build: without a newer version there is nothing to
// fetch, so a missing entry only matters for an offer.
TEST(UpdateFeed, MissingEntryMattersOnlyForAnOffer) {
  const auto windows_only_feed = [](const char* version) {
    return json{{"version", version},
                {"platforms", {{"windows-x86_64", {{"url", "https://h/x"}, {"signature", "s"}}}}}}
        .dump();
  };
  const auto not_newer = read_update_feed(windows_only_feed("0.1.0"), "linux-x86_64", "0.1.0");
  ASSERT_TRUE(not_newer) << not_newer.error().message;
  EXPECT_FALSE(*not_newer);
  const auto offered = read_update_feed(windows_only_feed("0.1.1"), "linux-x86_64", "0.1.0");
  ASSERT_FALSE(offered);
  EXPECT_EQ(offered.error().message, "the update feed has no entry for linux-x86_64");
}

}  // namespace
}  // namespace framework::updater
