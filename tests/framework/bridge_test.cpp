// The page's calls through the bridge, with a window and plug-ins that only record.

#include "framework/bridge.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/process_plugin.hpp"
#include "framework/shell_plugin.hpp"
#include "framework/updater_plugin.hpp"
#include "window_permissions.hpp"

namespace {

using nlohmann::json;

// A script from the bridge is this text, a JSON array and one closing bracket. The check before
// the call makes it do nothing on a page that has no receiver.
constexpr std::string_view kPrefix = "window.__launcherIpc && window.__launcherIpc.receive(";

class RecordingWindow final : public framework::WindowHost {
 public:
  void close() override { ++closes; }
  void toggle_maximize() override {}
  // Only the title is known. An empty result means the window cannot supply that property, which
  // the bridge reports to the page as an error.
  std::optional<json> property(std::string_view getter) override {
    if (getter == "title") return json("Launcher");
    return std::nullopt;
  }
  int closes = 0;
};

class RecordingApp final : public framework::AppControl {
 public:
  void exit(int code) override { exits.push_back(code); }
  void restart() override { ++restarts; }
  // Reports success at once, so the reply to an open command is already waiting when the test asks
  // for it.
  void open_external(std::string url, std::function<void(framework::Status)> done) override {
    opened.push_back(url);
    done({});
  }
  std::vector<int> exits;
  int restarts = 0;
  std::vector<std::string> opened;
};

// Sets up a real bridge around the recorders. The bridge is declared last and so destroyed first,
// while the window it refers to and the lists its handler writes to still exist.
struct BridgeTest : testing::Test {
  BridgeTest() {
    framework::BridgeSetup setup;
    setup.window_label = "main";
    setup.permissions = {"main", launcher::config::kMainWindowAllowedCommands};
    setup.product_name = "Launcher";
    setup.identifier = "com.example.launcher";
    setup.version = "0.1.0";
    framework::PackageInfo package{"Launcher", "0.1.0"};
    setup.plugins.push_back(framework::make_shell_plugin());
    setup.plugins.push_back(std::make_unique<framework::UnavailableUpdater>());
    setup.plugins.push_back(framework::make_process_plugin());
    // The plug-ins are set up here because the setup is moved into the bridge below and must not
    // be used after that.
    for (auto& plugin : setup.plugins) {
      EXPECT_TRUE(plugin->setup({"", package, app}).has_value());
    }
    // Returning true means the command was taken and its resolver will answer; returning false
    // makes the bridge reply that the command was not found. Each call is noted before that
    // choice, so an empty list proves that nothing got this far.
    setup.invoke_handler = [this](framework::Invocation& call) {
      seen.push_back(call.command + " " + call.args_json);
      if (call.command == "echo") {
        call.resolver->resolve(call.args_json);
        return true;
      }
      // Keeps the resolver and the window's emitter beyond the handler's return, so that a test
      // can answer late, drop the call or send events itself.
      if (call.command == "keep") {
        kept = std::move(call.resolver);
        window_events = call.window;
        return true;
      }
      return false;
    };
    bridge = std::make_unique<framework::Bridge>(std::move(setup), window, [] {});
  }

  // Passing false for local makes the message come from a page of another origin.
  void call(std::uint64_t id, std::string_view cmd, json args = json::object(), bool local = true) {
    bridge->on_message(json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump(), local);
  }

  // Takes all that is queued as one batch and reports the script as done for the current page. The
  // final 1 cuts off the closing bracket, and an empty script becomes an empty array so that
  // callers can simply count.
  json delivered() {
    const std::string script = bridge->take_script();
    bridge->script_done(bridge->page());
    if (script.empty()) return json::array();
    return json::parse(script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1));
  }

  // The one reply for a call: its value, or the error text as {"error": text}.
  json answer() {
    // This empties the queue, so a test with several calls must ask after each one or use
    // delivered(). The expectation below does not stop the function, hence the separate check
    // before the first element is read.
    const json batch = delivered();
    EXPECT_EQ(batch.size(), 1u) << batch.dump();
    if (batch.empty()) return nullptr;
    return batch[0]["ok"].get<bool>() ? batch[0]["value"] : json{{"error", batch[0]["error"]}};
  }

  RecordingWindow window;
  std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
  std::vector<std::string> seen;
  std::unique_ptr<framework::Resolver> kept;
  std::shared_ptr<framework::EventEmitter> window_events;
  std::unique_ptr<framework::Bridge> bridge;
};

TEST_F(BridgeTest, OwnCommandReachesTheHandlerWithItsArguments) {
  call(1, "echo", {{"installPath", "D:/Games"}, {"n", 2}});
  EXPECT_EQ(answer(), (json{{"installPath", "D:/Games"}, {"n", 2}}));
  // The text is predictable because nlohmann::json keeps object keys in sorted order, here
  // installPath before n.
  EXPECT_EQ(seen, std::vector<std::string>{R"(echo {"installPath":"D:/Games","n":2})"});
}

TEST_F(BridgeTest, MissingOrNullArgumentsArriveAsAnEmptyObject) {
  bridge->on_message(R"({"id":1,"cmd":"echo"})", true);
  bridge->on_message(R"({"id":2,"cmd":"echo","args":null})", true);
  EXPECT_EQ(delivered().size(), 2u);
  EXPECT_EQ(seen, (std::vector<std::string>{"echo {}", "echo {}"}));
}

// Copying and writing the arguments recurse; a message nesting deeper than any record is dropped
// as it is read, from whatever page it comes.
TEST_F(BridgeTest, ArgumentsNestedBeyondTheLimitAreDropped) {
  const auto message = [](std::size_t depth) {
    return R"({"id":1,"cmd":"echo","args":{"x":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}";
  };
  // At 200,000 levels neither page gets even an error reply, while 100 levels still reach the
  // handler. The limit lies somewhere between the two.
  for (const bool local : {true, false}) bridge->on_message(message(200000), local);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(delivered(), json::array());
  bridge->on_message(message(100), true);
  EXPECT_EQ(seen.size(), 1u);
}

// The page's messages come from JSON.stringify, which never repeats a key; one that does is still
// answered, with the last value, rather than left without a reply.
TEST_F(BridgeTest, RepeatedKeyInAMessageKeepsTheLastValue) {
  bridge->on_message(R"({"id":1,"cmd":"echo","args":{"n":1,"n":2}})", true);
  EXPECT_EQ(answer(), (json{{"n", 2}}));
}

TEST_F(BridgeTest, UnknownOwnCommandIsNotFound) {
  call(1, "Login");
  EXPECT_EQ(answer(), (json{{"error", "Command Login not found"}}));
  // Names are compared exactly, without trimming or folding case. The trailing space is kept in
  // the error text, which is why two spaces stand before "not found".
  call(2, "login ");
  EXPECT_EQ(answer(), (json{{"error", "Command login  not found"}}));
}

TEST_F(BridgeTest, RefusedPluginCommandNeverReachesAPluginOrTheHandler) {
  // The permission list is consulted before any plug-in, so both refusals carry the same wording
  // whichever plug-in is named.
  call(1, "plugin:window|set_title", {{"title", "x"}});
  EXPECT_EQ(answer(), (json{{"error", "Command plugin:window|set_title not allowed by ACL"}}));
  call(2, "plugin:shell|execute", {{"program", "sh"}});
  EXPECT_EQ(answer(), (json{{"error", "Command plugin:shell|execute not allowed by ACL"}}));
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(app->opened.empty());
}

TEST_F(BridgeTest, PageOfAnotherOriginMayCallNothing) {
  // The same close command works from the application's own page, so only the origin can be the
  // reason for this refusal.
  call(1, "plugin:window|close", json::object(), false);
  EXPECT_EQ(answer(), (json{{"error", "Command plugin:window|close not allowed by ACL"}}));
  call(2, "echo", json::object(), false);
  EXPECT_EQ(answer(), (json{{"error", "Command echo not allowed by ACL"}}));
  EXPECT_EQ(window.closes, 0);
  EXPECT_TRUE(seen.empty());
}

TEST_F(BridgeTest, WindowCloseAndGetters) {
  call(1, "plugin:window|title", {{"label", "main"}});
  EXPECT_EQ(answer(), "Launcher");
  // This command passes the permission list, but the window returns no value for it. The page gets
  // an error then, not a null it could mistake for an answer.
  call(2, "plugin:window|cursor_position");
  EXPECT_EQ(
      answer(),
      (json{{"error", "Command plugin:window|cursor_position is not supported on this platform"}}));
  call(3, "plugin:window|close", {{"label", "main"}});
  EXPECT_EQ(answer(), nullptr);
  EXPECT_EQ(window.closes, 1);
}

TEST_F(BridgeTest, AllowedCommandWithoutMeaningHereAnswersAClearError) {
  // No tray plug-in was registered, yet the command is on the permission list, so the error speaks
  // of the platform and not of the ACL.
  call(1, "plugin:tray|new");
  EXPECT_EQ(answer(),
            (json{{"error", "Command plugin:tray|new is not supported on this platform"}}));
  call(2, "plugin:app|version");
  EXPECT_EQ(answer(), "0.1.0");
}

TEST_F(BridgeTest, ListenedEventsReachThePageFromTheApplicationsEmitter) {
  // The reply is the listener's id. Unlisten needs that id, while the handler number is only
  // passed back with each event.
  call(1, "plugin:event|listen",
       {{"event", "download-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 9}});
  const json event_id = answer();
  ASSERT_TRUE(event_id.is_number_unsigned());

  // The call is left open on purpose: it hands over the emitter, and its own reply is sent after
  // the event to show the order.
  call(2, "keep");
  ASSERT_TRUE(window_events);
  EXPECT_TRUE(window_events->emit("download-progress", R"({"status":"checking"})"));
  kept->resolve("null");
  // Both wait in one batch in the order they were queued, the event before the reply. The payload
  // was emitted as JSON text and arrives as an object, not as a quoted string.
  const json batch = delivered();
  ASSERT_EQ(batch.size(), 2u);
  EXPECT_EQ(batch[0], (json{{"kind", "event"},
                            {"event", "download-progress"},
                            {"eventId", event_id},
                            {"handler", 9},
                            {"payload", {{"status", "checking"}}}}));
  EXPECT_EQ(batch[1]["id"], 2);

  call(3, "plugin:event|unlisten", {{"event", "download-progress"}, {"eventId", event_id}});
  EXPECT_EQ(answer(), nullptr);
  window_events->emit("download-progress", "{}");
  EXPECT_TRUE(delivered().empty());
}

TEST_F(BridgeTest, RunningFiguresFromTheApplicationsEmitterWaitAsTheirLatest) {
  call(1, "plugin:event|listen",
       {{"event", "download-progress"}, {"target", {{"kind", "Any"}}}, {"handler", 9}});
  // Takes the listen reply out of the queue so that it does not count in the batch below.
  answer();
  call(2, "keep");
  for (int n = 0; n < 3; ++n) {
    // All three share one event and one key and are sent before the page takes anything, so each
    // replaces the one still waiting and only n = 2 is left. The open call adds no reply.
    window_events->emit_replaceable("download-progress", "downloading", json{{"n", n}}.dump());
  }
  const json batch = delivered();
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["payload"], (json{{"n", 2}}));
}

TEST_F(BridgeTest, ListenNeedsAValidEventNameAndHandler) {
  // The first name contains quotes, brackets and a space, which an event name may not have. The
  // second call has a good name but no handler to deliver to.
  call(1, "plugin:event|listen", {{"event", "bad name\");alert(1)//"}, {"handler", 1}});
  EXPECT_TRUE(answer().contains("error"));
  call(2, "plugin:event|listen", {{"event", "download-progress"}});
  EXPECT_TRUE(answer().contains("error"));
}

TEST_F(BridgeTest, DroppedResolverRejectsInsteadOfLeavingThePageWaiting) {
  call(1, "keep");
  // Destroying a resolver that was never used sends the rejection, so a handler that loses its
  // call still ends the page's wait.
  kept.reset();
  EXPECT_EQ(answer(), (json{{"error", "Command keep ended without an answer"}}));
}

TEST_F(BridgeTest, ReplyForAPageThatWasReplacedIsDropped) {
  call(1, "keep");
  // The resolver belongs to the page that made the call, and the new page never asked for this
  // answer.
  bridge->on_new_page();
  kept->resolve("\"late\"");
  EXPECT_TRUE(delivered().empty());
}

TEST_F(BridgeTest, MalformedMessagesAreIgnoredOrRejected) {
  // A reply needs an id that is a positive whole number. Where it is missing, zero, negative or a
  // string there is no call to answer, so nothing is sent.
  for (const char* text : {"", "not json", "[1,2]", R"({"cmd":"echo"})", R"({"id":0,"cmd":"echo"})",
                           R"({"id":-1,"cmd":"echo"})", R"({"id":"1","cmd":"echo"})"}) {
    bridge->on_message(text, true);
  }
  EXPECT_TRUE(delivered().empty());
  // Here the id is usable, so the wrong type of the command name is reported back.
  bridge->on_message(R"({"id":5,"cmd":7})", true);
  EXPECT_TRUE(answer().contains("error"));
  EXPECT_TRUE(seen.empty());
}

TEST_F(BridgeTest, ProcessAndUpdaterPlugins) {
  call(1, "plugin:updater|check");
  EXPECT_EQ(answer(), nullptr);
  call(2, "plugin:updater|download_and_install", {{"rid", 1}});
  EXPECT_TRUE(answer().contains("error"));
  call(3, "plugin:process|exit", {{"code", 3}});
  call(4, "plugin:process|restart");
  // The code is a string here, not a number. The call still gets a reply, but no second exit is
  // recorded.
  call(5, "plugin:process|exit", {{"code", "3"}});
  EXPECT_EQ(delivered().size(), 3u);
  EXPECT_EQ(app->exits, std::vector<int>{3});
  EXPECT_EQ(app->restarts, 1);
}

TEST_F(BridgeTest, ShellOpensOnlyWebAndMailAddresses) {
  call(1, "plugin:shell|open", {{"path", "https://example.com/news"}});
  EXPECT_EQ(answer(), nullptr);
  call(2, "plugin:shell|open", {{"path", "file:///etc/passwd"}});
  EXPECT_TRUE(answer().contains("error"));
  // The address alone would be accepted; naming a program to open it with is what gets the call
  // refused.
  call(3, "plugin:shell|open", {{"path", "https://example.com"}, {"with", "firefox"}});
  EXPECT_TRUE(answer().contains("error"));
  EXPECT_EQ(app->opened, std::vector<std::string>{"https://example.com/news"});
}

struct UrlCase {
  const char* url;
  bool openable;
};

class OpenableUrls : public testing::TestWithParam<UrlCase> {};

TEST_P(OpenableUrls, OnlyTheFourSchemesWithoutBlanksOrControls) {
  EXPECT_EQ(framework::is_openable_url(GetParam().url), GetParam().openable) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Shell, OpenableUrls,
    testing::Values(UrlCase{"https://example.com", true}, UrlCase{"http://example.com/a?b=c", true},
                    UrlCase{"mailto:team@example.com", true}, UrlCase{"tel:+441234567", true},
                    UrlCase{"https://", false}, UrlCase{"HTTPS://example.com", false},
                    UrlCase{"file:///etc/passwd", false}, UrlCase{"javascript:alert(1)", false},
                    UrlCase{"--help", false}, UrlCase{"/usr/bin/xterm", false},
                    UrlCase{"smb://host/share", false}, UrlCase{" https://example.com", false},
                    UrlCase{"https://example.com/a b", false},
                    UrlCase{"https://example.com/\n--x", false}, UrlCase{"", false}));

}  // namespace
