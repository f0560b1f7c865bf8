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

// Every record the launcher reads refuses a repeated key; so does the feed, at any depth and in
// any spelling of the key, whether or not it offers an update.
TEST(UpdateFeed, RepeatedKeysAreRefusedAtAnyLevel) {
  const std::string entry = R"({"url":"https://h/l","signature":"s"})";
  const std::string platforms = R"("platforms":{"linux-x86_64":)" + entry + "}";
  const std::pair<std::string, const char*> cases[] = {
      {R"({"version":"0.2.0","version":"9.0.0",)" + platforms + "}", "version"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":)"
       R"({"url":"https://h/l","url":"https://e/x","signature":"s"}}})",
       "url"},
      {R"({"version":"0.2.0","platforms":{"linux-x86_64":)" + entry + R"(,"linux-x86_64":)" +
           entry + "}}",
       "linux-x86_64"},
      {R"({"version":"0.2.0","extra":[{"c":1},{"d":{"c":1,"c":2}}],)" + platforms + "}", "c"},
      {R"({"version":"0.1.0","notes":"a","notes":"b","platforms":{}})", "notes"},
  };
  for (const auto& [body, key] : cases) {
    const auto offer = read_update_feed(body, "linux-x86_64", "0.1.0");
    ASSERT_FALSE(offer) << body;
    EXPECT_EQ(offer.error().message,
              std::string("the update feed repeats the key \"") + key + "\"");
  }
  // The same key in sibling objects, or in an object and the one it holds, is no repetition.
  const std::string siblings = R"({"version":"0.2.0","extra":[{"c":1},{"c":{"c":2}}],)"
                               R"("platforms":{"linux-x86_64":)" +
                               entry + R"(,"linux-aarch64":)" + entry + "}}";
  const auto offer = read_update_feed(siblings, "linux-x86_64", "0.1.0");
  ASSERT_TRUE(offer && *offer) << (offer ? "no offer" : offer.error().message);
}

}  // namespace
}  // namespace framework::updater
