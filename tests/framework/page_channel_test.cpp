#include "framework/page_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

constexpr std::string_view kPrefix = "window.__launcherIpc && window.__launcherIpc.receive(";

// The batch inside one delivery script.
json batch_of(const std::string& script) {
  EXPECT_TRUE(script.starts_with(kPrefix)) << script;
  EXPECT_TRUE(script.ends_with(")")) << script;
  return json::parse(script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1));
}

struct Channel : testing::Test {
  std::atomic<int> wakes{0};
  framework::PageChannel channel{[this] { ++wakes; }};
};

TEST_F(Channel, QueuedMessagesLeaveInOneScriptInOrderWithOneWake) {
  channel.listen("download-progress", 7);
  channel.reply_value(channel.page(), 1, R"({"a":1})");
  channel.emit("download-progress", R"({"n":1})");
  channel.reply_error(channel.page(), 2, "Login failed: \"quoted\"");
  channel.emit("download-progress", R"({"n":2})");
  EXPECT_EQ(wakes, 1);

  const json batch = batch_of(channel.take_script());
  const json expected = json::parse(R"([
    {"kind":"reply","id":1,"ok":true,"value":{"a":1}},
    {"kind":"event","event":"download-progress","eventId":1,"handler":7,"payload":{"n":1}},
    {"kind":"reply","id":2,"ok":false,"error":"Login failed: \"quoted\""},
    {"kind":"event","event":"download-progress","eventId":1,"handler":7,"payload":{"n":2}}])");
  EXPECT_EQ(batch, expected);
  EXPECT_EQ(channel.take_script(), "");

  channel.reply_value(channel.page(), 3, "null");
  EXPECT_EQ(wakes, 2) << "the next message after a delivery wakes the main thread again";
}

TEST_F(Channel, EventReachesEveryListenerOfItsNameOnly) {
  const auto first = channel.listen("download-progress", 1);
  const auto second = channel.listen("download-progress", 2);
  channel.listen("other", 3);
  channel.emit("download-progress", "null");
  const json batch = batch_of(channel.take_script());
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]["handler"], 1);
  EXPECT_EQ(batch[1]["handler"], 2);
  EXPECT_NE(first, second);

  channel.unlisten("download-progress", first);
  channel.unlisten("other", second);  // wrong name: removes nothing
  channel.emit("download-progress", "null");
  const json after = batch_of(channel.take_script());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["handler"], 2);
}

TEST_F(Channel, EventWithoutListenersOrPayloadCostsNothingAndStaysValid) {
  EXPECT_TRUE(channel.emit("download-progress", "{}"));
  EXPECT_EQ(wakes, 0);
  channel.listen("download-progress", 1);
  channel.emit("download-progress", "");
  EXPECT_EQ(batch_of(channel.take_script())[0]["payload"], nullptr);
}

TEST_F(Channel, MalformedJsonNeverReachesThePageAsScript) {
  channel.listen("download-progress", 1);
  EXPECT_FALSE(channel.emit("download-progress", "1]);alert(1);//"));
  EXPECT_FALSE(channel.emit("download-progress", "{\"a\":1} {\"b\":2}"));
  channel.reply_value(channel.page(), 4, "null]);alert(1);([");
  const json batch = batch_of(channel.take_script());
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["id"], 4);
  EXPECT_EQ(batch[0]["ok"], false);
}

TEST_F(Channel, NewPageDropsListenersQueuedMessagesAndLateReplies) {
  channel.listen("download-progress", 1);
  const auto old_page = channel.page();
  channel.reply_value(old_page, 1, "1");
  channel.new_page();
  EXPECT_EQ(channel.take_script(), "");

  channel.reply_value(old_page, 2, "2");  // a call of the old page answered late
  channel.emit("download-progress", "null");
  EXPECT_EQ(channel.take_script(), "");

  channel.reply_value(channel.page(), 3, "3");
  EXPECT_EQ(batch_of(channel.take_script())[0]["id"], 3);
}

TEST_F(Channel, ClosedChannelRefusesEvents) {
  channel.listen("download-progress", 1);
  channel.close();
  EXPECT_FALSE(channel.emit("download-progress", "null"));
  channel.reply_value(channel.page(), 1, "null");
  EXPECT_EQ(channel.take_script(), "");
}

TEST_F(Channel, LongQueueIsSplitIntoBatchesThatKeepTheOrder) {
  channel.listen("tick", 1);
  for (int i = 0; i < 1000; ++i) channel.emit("tick", std::to_string(i));
  std::vector<int> seen;
  int scripts = 0;
  for (std::string script; !(script = channel.take_script(4096)).empty(); ++scripts) {
    EXPECT_LE(script.size(), 4096u + 100u);
    for (const auto& message : batch_of(script)) seen.push_back(message["payload"].get<int>());
  }
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_GT(scripts, 1);
  EXPECT_EQ(wakes, scripts) << "each partial delivery wakes the main thread for the rest";
}

TEST_F(Channel, EventsFromManyThreadsKeepEachThreadsOrder) {
  channel.listen("tick", 1);
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        channel.emit("tick", json{{"t", t}, {"i", i}}.dump());
      }
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  while (received < kThreads * kEach) {
    const std::string script = channel.take_script();
    if (script.empty()) continue;
    for (const auto& message : batch_of(script)) {
      const int t = message["payload"]["t"];
      ASSERT_EQ(message["payload"]["i"], next[t]++);
      ++received;
    }
  }
  for (auto& sender : senders) sender.join();
}

}  // namespace
