/*
 * Exercises the queue that carries events and replies from native code to a web page, where
 * take_script hands out what waits as one JavaScript call around a JSON array. The fixture counts
 * calls of the wake callback, and batch_of turns a script back into JSON so that the tests can
 * compare content and order. A script once taken stays outstanding until script_done is called
 * with the current page's id, and until then take_script returns an empty string. The later tests
 * cover replaceable progress events, which collapse into their latest figure while they wait.
 */
#include "framework/page_channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

// The part before && makes the script do nothing in a page that has not defined the receiving
// object. The tests compare this text exactly, so it has to change together with the script the
// channel builds.
constexpr std::string_view kPrefix = "window.__launcherIpc && window.__launcherIpc.receive(";

// The batch inside one delivery script.
json batch_of(const std::string& script) {
  // These are EXPECT checks because gtest's ASSERT macros cannot be used in a function that
  // returns a value. An empty script goes on to substr, which throws for a start beyond the end,
  // and gtest reports that as a failure.
  EXPECT_TRUE(script.starts_with(kPrefix)) << script;
  EXPECT_TRUE(script.ends_with(")")) << script;
  // Cutting the prefix and the one closing parenthesis leaves the array that is the call's
  // argument.
  return json::parse(script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1));
}

// Gives each test a new channel. The counter is declared before the channel because the callback
// writes to it, so it is built first and destroyed last; it is atomic because events are also sent
// from other threads.
struct Channel : testing::Test {
  std::atomic<int> wakes{0};
  framework::PageChannel channel{[this] { ++wakes; }};

  // What the page gets in one script, which it then finishes at once.
  json deliver() {
    // The script is taken before it is reported as done; in the other order the report would not
    // end this script, and the next take_script would come back empty.
    const std::string script = channel.take_script();
    channel.script_done(channel.page());
    return script.empty() ? json::array() : batch_of(script);
  }
};

TEST_F(Channel, QueuedMessagesLeaveInOneScriptInOrderWithOneWake) {
  channel.listen("download-progress", 7);
  channel.reply_value(channel.page(), 1, R"({"a":1})");
  channel.emit("download-progress", R"({"n":1})");
  channel.reply_error(channel.page(), 2, "Login failed: \"quoted\"");
  channel.emit("download-progress", R"({"n":2})");
  // The first message wakes the main thread, and the next three join the same waiting delivery
  // without another call.
  EXPECT_EQ(wakes, 1);

  // Both events carry eventId 1, so that number identifies the listener and does not count events;
  // handler is the number that was passed to listen. Replies and events share one queue, so their
  // order relative to each other is part of what is compared.
  const json batch = batch_of(channel.take_script());
  const json expected = json::parse(R"([
    {"kind":"reply","id":1,"ok":true,"value":{"a":1}},
    {"kind":"event","event":"download-progress","eventId":1,"handler":7,"payload":{"n":1}},
    {"kind":"reply","id":2,"ok":false,"error":"Login failed: \"quoted\""},
    {"kind":"event","event":"download-progress","eventId":1,"handler":7,"payload":{"n":2}}])");
  EXPECT_EQ(batch, expected);
  channel.script_done(channel.page());
  EXPECT_EQ(channel.take_script(), "");

  channel.reply_value(channel.page(), 3, "null");
  EXPECT_EQ(wakes, 2) << "the next message after a delivery wakes the main thread again";
}

TEST_F(Channel, EventReachesEveryListenerOfItsNameOnly) {
  const auto first = channel.listen("download-progress", 1);
  const auto second = channel.listen("download-progress", 2);
  channel.listen("other", 3);
  channel.emit("download-progress", "null");
  const json batch = deliver();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0]["handler"], 1);
  EXPECT_EQ(batch[1]["handler"], 2);
  // listen returns an id of its own for each registration, even under the same event name, and
  // unlisten needs both the name and that id.
  EXPECT_NE(first, second);

  channel.unlisten("download-progress", first);
  channel.unlisten("other", second);  // wrong name: removes nothing
  channel.emit("download-progress", "null");
  const json after = deliver();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["handler"], 2);
}

TEST_F(Channel, EventWithoutListenersOrPayloadCostsNothingAndStaysValid) {
  // Having no listener is not a failure: emit still returns true, but nothing is queued and the
  // main thread is not woken.
  EXPECT_TRUE(channel.emit("download-progress", "{}"));
  EXPECT_EQ(wakes, 0);
  channel.listen("download-progress", 1);
  // An empty payload would leave a hole in the JSON text, so it reaches the page as null.
  channel.emit("download-progress", "");
  EXPECT_EQ(batch_of(channel.take_script())[0]["payload"], nullptr);
}

TEST_F(Channel, MalformedJsonNeverReachesThePageAsScript) {
  channel.listen("download-progress", 1);
  // Pasted in as it stands, this payload would close the array and the call and then run as code.
  // The next one is two JSON values in a row, which is not one valid value either.
  EXPECT_FALSE(channel.emit("download-progress", "1]);alert(1);//"));
  EXPECT_FALSE(channel.emit("download-progress", "{\"a\":1} {\"b\":2}"));
  // A bad event can be dropped, but a caller waits for its reply, so call 4 is still answered,
  // with ok set to false in place of the malformed value.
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
  // The reply queued for the old page is discarded here, and so is the listener, which is why the
  // event emitted below produces no script.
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
  // After close, emit reports the refusal by returning false, while a reply is dropped without a
  // script.
  channel.close();
  EXPECT_FALSE(channel.emit("download-progress", "null"));
  channel.reply_value(channel.page(), 1, "null");
  EXPECT_EQ(channel.take_script(), "");
}

TEST_F(Channel, LongQueueIsSplitIntoBatchesThatKeepTheOrder) {
  channel.listen("tick", 1);
  // Each message takes at least 67 characters, so 1000 of them come to about 67,000 and cannot fit
  // into one script of 4096.
  for (int i = 0; i < 1000; ++i) channel.emit("tick", std::to_string(i));
  std::vector<int> seen;
  int scripts = 0;
  for (std::string script; !(script = channel.take_script(4096)).empty(); ++scripts) {
    // The size given to take_script may be overrun a little; the test allows 100 characters.
    EXPECT_LE(script.size(), 4096u + 100u);
    for (const auto& message : batch_of(script)) seen.push_back(message["payload"].get<int>());
    // Without this call the next take_script would return an empty string and the loop would end
    // after the first batch.
    channel.script_done(channel.page());
  }
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(seen[i], i);
  EXPECT_GT(scripts, 1);
  // The first message gives one wake, and each script_done that finds messages waiting gives one
  // more. With three scripts that is 1 + 2 = 3, since the last script_done finds nothing left.
  EXPECT_EQ(wakes, scripts) << "each finished partial delivery wakes the main thread for the rest";
}

TEST_F(Channel, EventsFromManyThreadsKeepEachThreadsOrder) {
  channel.listen("tick", 1);
  constexpr int kThreads = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> senders;
  for (int t = 0; t < kThreads; ++t) {
    // The payload names the sending thread and its own running number, so the receiver can check
    // each thread's order separately.
    senders.emplace_back([this, t] {
      for (int i = 0; i < kEach; ++i) {
        channel.emit("tick", json{{"t", t}, {"i", i}}.dump());
      }
    });
  }
  std::vector<int> next(kThreads, 0);
  int received = 0;
  while (received < kThreads * kEach) {
    // The test thread drains the queue while the senders still fill it, so an empty script just
    // means that nothing is waiting yet.
    const std::string script = channel.take_script();
    if (script.empty()) continue;
    channel.script_done(channel.page());
    for (const auto& message : batch_of(script)) {
      const int t = message["payload"]["t"];
      // Messages of different threads may interleave freely; what must hold is that the numbers of
      // thread t arrive as 0, 1, 2 and so on.
      ASSERT_EQ(message["payload"]["i"], next[t]++);
      ++received;
    }
  }
  for (auto& sender : senders) sender.join();
}

// One step of what the native side sends: a progress figure of a status, a plain event, a reply.
struct Step {
  enum Kind { kProgress, kPlainEvent, kReply } kind;
  // For a progress step this is the key that decides whether a waiting figure may be replaced. For
  // a plain event an empty text selects the event "other", any other text "download-progress".
  std::string status;
  // The figure in the payload, or the call id when the step is a reply.
  int n;
};

// What the page sees of one message: "downloading 3", "event 2", "reply 5".
std::string seen_as(const json& message) {
  if (message["kind"] == "reply") return "reply " + std::to_string(message["id"].get<int>());
  const json& payload = message["payload"];
  return (message["event"] == "download-progress" ? payload["status"].get<std::string>()
                                                  : std::string("event")) +
         " " + std::to_string(payload["n"].get<int>());
}

// No script is taken while the steps are queued, so all of them wait together. A figure replaces
// the message before it just when that one is also replaceable and has the same event name and
// status; anything in between ends the run.
TEST_F(Channel, WhileThePageIsBehindARunOfOneStatusLeavesOnlyItsLatest) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> seen;
  };
  const std::vector<Case> cases = {
      {"a run becomes its latest",
       {{Step::kProgress, "downloading", 1},
        {Step::kProgress, "downloading", 2},
        {Step::kProgress, "downloading", 3}},
       {"downloading 3"}},
      {"a status change is kept, and so is the run after it",
       {{Step::kProgress, "checking", 1},
        {Step::kProgress, "checking", 2},
        {Step::kProgress, "downloading", 3},
        {Step::kProgress, "downloading", 4},
        {Step::kProgress, "complete", 5},
        {Step::kProgress, "downloading", 6}},
       {"checking 2", "downloading 4", "complete 5", "downloading 6"}},
      {"a reply between two figures keeps both",
       {{Step::kProgress, "downloading", 1},
        {Step::kReply, "", 7},
        {Step::kProgress, "downloading", 2},
        {Step::kProgress, "downloading", 3}},
       {"downloading 1", "reply 7", "downloading 3"}},
      {"another event between two figures keeps both",
       {{Step::kProgress, "verifying", 1},
        {Step::kPlainEvent, "", 8},
        {Step::kProgress, "verifying", 2}},
       {"verifying 1", "event 8", "verifying 2"}},
      {"a plain event of the same name is never replaced nor replaces",
       {{Step::kProgress, "downloading", 1},
        {Step::kPlainEvent, "downloading", 2},
        {Step::kPlainEvent, "downloading", 3},
        {Step::kProgress, "downloading", 4}},
       {"downloading 1", "downloading 2", "downloading 3", "downloading 4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a channel of its own, so no queue or listener carries over from the case
    // before.
    framework::PageChannel fresh{[] {}};
    fresh.listen("download-progress", 1);
    fresh.listen("other", 2);
    for (const Step& step : c.steps) {
      const std::string figures =
          json{{"status", step.status.empty() ? "other" : step.status}, {"n", step.n}}.dump();
      switch (step.kind) {
        case Step::kProgress:
          fresh.emit_replaceable("download-progress", step.status, figures);
          break;
        case Step::kPlainEvent:
          if (step.status.empty()) {
            fresh.emit("other", figures);
          } else {
            fresh.emit("download-progress", figures);
          }
          break;
        case Step::kReply:
          fresh.reply_value(fresh.page(), step.n, "null");
          break;
      }
    }
    std::vector<std::string> seen;
    for (const auto& message : batch_of(fresh.take_script())) seen.push_back(seen_as(message));
    EXPECT_EQ(seen, c.seen);
  }
}

TEST_F(Channel, OneScriptAtATimeAndAFloodWaitsAsItsLatestFigure) {
  channel.listen("download-progress", 1);
  channel.listen("download-progress", 2);
  channel.reply_value(channel.page(), 1, "null");
  const std::string first = channel.take_script();
  ASSERT_FALSE(first.empty());

  // The page is still running the first script: nothing more leaves, however much comes.
  for (int n = 0; n < 100000; ++n) {
    // Each figure overwrites the waiting one, so 100,000 calls leave n = 99999 for each of the two
    // listeners and the queue does not grow.
    channel.emit_replaceable("download-progress", "downloading",
                             json{{"status", "downloading"}, {"n", n}}.dump());
  }
  channel.reply_value(channel.page(), 2, "null");
  EXPECT_EQ(channel.take_script(), "");
  EXPECT_EQ(wakes, 1) << "no wake while the page is busy";

  channel.script_done(channel.page());
  EXPECT_EQ(wakes, 2) << "the end of the script wakes the main thread for what waits";
  std::vector<std::string> seen;
  for (const auto& message : deliver()) {
    // A reply has no handler field, so value() supplies 0 and it shows as "reply 2 to 0".
    seen.push_back(seen_as(message) + " to " + std::to_string(message.value("handler", 0)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"downloading 99999 to 1", "downloading 99999 to 2",
                                            "reply 2 to 0"}));
}

TEST_F(Channel, ANewPageOrTheWindowsEndDropsWhatWaitsAndTheOldScriptsEnd) {
  channel.listen("download-progress", 1);
  const auto old_page = channel.page();
  channel.reply_value(old_page, 1, "null");
  // Leaves the old page's script outstanding, so the steps below show that new_page lifts that
  // wait.
  ASSERT_FALSE(channel.take_script().empty());
  channel.emit_replaceable("download-progress", "downloading", R"({"n":1})");

  channel.new_page();
  EXPECT_EQ(channel.take_script(), "") << "the old page's messages are gone";
  channel.reply_value(channel.page(), 2, "null");
  ASSERT_FALSE(channel.take_script().empty()) << "the new page need not wait for the old script";
  channel.reply_value(channel.page(), 3, "null");
  // script_done is matched against the page id: an end reported for the old page is ignored, and
  // reply 3 goes on waiting until the current page reports its own.
  channel.script_done(old_page);
  EXPECT_EQ(channel.take_script(), "") << "the old script's end does not end the new one";
  channel.script_done(channel.page());
  EXPECT_EQ(deliver()[0]["id"], 3);

  // new_page removed the earlier listener, so one has to be registered again before an event can
  // be queued.
  channel.listen("download-progress", 1);
  channel.emit_replaceable("download-progress", "downloading", R"({"n":2})");
  channel.close();
  EXPECT_FALSE(channel.emit_replaceable("download-progress", "downloading", R"({"n":3})"));
  EXPECT_EQ(channel.take_script(), "");
}

}  // namespace
