// The updater against a real HTTPS feed server on loopback (tools/updater_feed_server.py), with a
// copy of an executable in a temporary folder standing for the installed launcher.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/updater/update_session.hpp"
#include "framework/updater/updater.hpp"
#include "updater_test_signing.hpp"

// The environment handed to the server process. posix_spawnp takes it as an argument, and POSIX
// leaves the declaration to the program.
extern char** environ;

namespace framework::updater {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::as_bytes;
using testing::edit_signature_line;
using testing::from_base64;
using testing::TestSigningKey;
using testing::to_base64;

// Goes from this source file up to the root of the source tree, so the tests need that tree at the
// path the compiler was given.
const fs::path kServerScript = fs::path(__FILE__).parent_path().parent_path().parent_path() /
                               "tools" / "updater_feed_server.py";

// A file that cannot be opened reads as an empty string, with no error of its own, so a comparison
// with known content is what reveals it.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Creates the folders on the way and replaces earlier content, so a feed or artifact can be
// published again at the same path.
void write_file(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// A figure of /proc/self/status in bytes: "VmRSS" now, "VmHWM" the most since the last reset.
std::size_t memory_bytes(std::string_view field) {
  // The kernel writes such a line as "VmRSS:    12345 kB". stoull skips the blanks and stops
  // before the unit, and the factor 1024 turns 12345 into 12,641,280 bytes.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(std::string(field) + ":")) {
      return std::stoull(line.substr(field.size() + 1)) * 1024;
    }
  }
  // Reached when the field is not there; memory_growth then sees a peak of 0 and reports no
  // growth.
  return 0;
}

// A sanitizer's quarantine keeps freed blocks resident: what a run costs is not seen there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kMemoryIsMeasured = false;
#else
constexpr bool kMemoryIsMeasured = true;
#endif

// How far the process's memory rose above its size at the start while `run` ran.
template <class Run>
std::size_t memory_growth(Run&& run) {
  const std::size_t before = memory_bytes("VmRSS");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from the present size
  run();
  const std::size_t peak = memory_bytes("VmHWM");
  // The values are unsigned, so a peak below the starting size must give 0 and not wrap around to
  // a huge number.
  return peak > before ? peak - before : 0;
}

// mkdtemp replaces the X's in the string itself and creates the folder. On failure the path is
// empty, which SetUp checks before anything is written and TearDown before anything is deleted.
fs::path make_temporary_folder() {
  std::string pattern = (fs::temp_directory_path() / "updater-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

// The feed server as a child process, ended by its id when the test is done with it.
class FeedServer {
 public:
  // Starts the script with its standard output on a pipe and waits for the first line, which holds
  // the port. Returns null if the pipe, the process or the port number fails, so callers have to
  // check the result.
  static std::unique_ptr<FeedServer> start(const fs::path& root, const fs::path& tls_folder,
                                           bool plain) {
    int output[2];
    if (pipe(output) != 0) return nullptr;
    std::vector<std::string> arguments = {"python3", kServerScript.string(), "--root",
                                          root.string()};
    if (plain) {
      arguments.push_back("--plain");
    } else {
      arguments.insert(arguments.end(), {"--tls-dir", tls_folder.string()});
    }
    // These pointers lead into the strings of arguments, so that vector must not change or go away
    // before the process has been started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the writing end of the pipe; it has no use for the
    // reading end.
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to give up its copy of the writing end. Otherwise the read below would not
    // see the end of the stream if the server died before printing its port, and the test would
    // hang.
    close(output[1]);
    if (spawned != 0) {
      close(output[0]);
      return nullptr;
    }
    // From here the object owns the process, so the return for a bad port below also ends and
    // reaps the child. The constructor is private, which rules out make_unique.
    auto server = std::unique_ptr<FeedServer>(new FeedServer(pid));
    std::string line;
    char c = 0;
    while (read(output[0], &c, 1) == 1 && c != '\n') line += c;
    close(output[0]);
    // atoi gives 0 for an empty or non-numeric line, so a server that ended early or printed
    // something else is caught by the next check.
    server->port_ = std::atoi(line.c_str());
    if (server->port_ <= 0) return nullptr;
    return server;
  }

  ~FeedServer() {
    kill(pid_, SIGTERM);
    // Waits until the process is gone, so that it leaves no zombie and no longer uses the folder
    // that the fixture removes next.
    waitpid(pid_, nullptr, 0);
  }

  int port() const { return port_; }
  std::string origin(const char* scheme = "https") const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  explicit FeedServer(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  int port_ = 0;
};

class UpdaterLoopback : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = make_temporary_folder();
    ASSERT_FALSE(folder_.empty());
    fs::create_directories(www() / "game-files" / "launcher");
    fs::create_directories(folder_ / "tls");
    // The server has to run before the settings are filled in, because its port is part of the
    // endpoint and of the artifact addresses.
    server_ = FeedServer::start(www(), folder_ / "tls", false);
    ASSERT_TRUE(server_) << "the feed server did not start";

    fs::create_directories(install_folder());
    // A real executable serves as the old launcher; its bytes are kept so that a test can prove a
    // refused update changed nothing.
    fs::copy_file("/usr/bin/true", installed());
    original_ = read_file(installed());
    // The new build: another executable, told apart from the old one by what it prints.
    new_build_ = read_file("/usr/bin/echo");
    write_file(www() / "files" / "launcher-0.2.0", new_build_);

    settings_.endpoint = server_->origin() + std::string(kFeedPath);
    settings_.public_key = key_.public_key_setting();
    // Lower than the 0.2.0 that most tests publish, so that feed counts as an offer.
    settings_.current_version = "0.1.0";
    // The server's own certificate is added as a trust anchor; without it the connection is
    // refused, as RefusesUncheckedPeers shows.
    settings_.extra_ca_file = (folder_ / "tls" / "cert.pem").string();
  }

  void TearDown() override {
    // The server goes first, because it serves files from the folder that is deleted next.
    server_.reset();
    if (!folder_.empty()) fs::remove_all(folder_);
  }

  fs::path www() const { return folder_ / "www"; }
  fs::path install_folder() const { return folder_ / "install"; }
  fs::path installed() const { return install_folder() / "tallgrove-launcher"; }
  std::string artifact_url() const { return server_->origin() + "/files/launcher-0.2.0"; }

  void publish_feed(const json& feed) const {
    write_file(www() / "game-files" / "launcher" / "update.json", feed.dump());
  }

  // Builds a complete feed. An empty url stands for the normal artifact. The Windows entry has an
  // unusable address and signature, so a test would fail if the updater picked the wrong platform.
  json feed(const char* version, std::string signature, std::string url = {}) const {
    return {
        {"version", version},
        {"notes", "Faster downloads"},
        {"pub_date", "2026-12-18T12:00:00Z"},
        {"platforms",
         {{"linux-x86_64", {{"url", url.empty() ? artifact_url() : url}, {"signature", signature}}},
          {"windows-x86_64", {{"url", "https://example.invalid/x.msi"}, {"signature", "x"}}}}}};
  }

  // Publishes a newer version signed as given and runs the page's two calls against the stand-in.
  framework::Status update_with(std::string signature, std::string url = {}) {
    publish_feed(feed("0.2.0", std::move(signature), std::move(url)));
    // A new session for each call, so nothing carries over from an earlier update in the same
    // test.
    UpdateSession session(settings_, installed());
    auto handle = session.check();
    if (!handle) return std::unexpected(handle.error());
    // The session answers a check without an offer with the JSON text "null", which is a success;
    // here it becomes an error, since the callers published a newer version.
    if (*handle == "null") return framework::fail("no offer");
    // The download takes its offer by the rid that the check returned, as the page does.
    return session.download_and_install({{"rid", json::parse(*handle).at("rid")}});
  }

  // Only the launcher itself: no file of an update is left beside it.
  void expect_only_the_launcher(const std::string& name) const {
    EXPECT_EQ(install_folder_names(), std::vector<std::string>{"tallgrove-launcher"}) << name;
  }

  std::vector<std::string> install_folder_names() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(install_folder())) {
      // The order of a directory listing is unspecified, so callers compare either a single name
      // or the number of names.
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  fs::path folder_;
  std::unique_ptr<FeedServer> server_;
  TestSigningKey key_;
  UpdaterSettings settings_;
  std::string original_;
  std::string new_build_;
};

TEST_F(UpdaterLoopback, OffersOnlyGreaterVersions) {
  const std::string signature = key_.sign(as_bytes(new_build_));
  struct Case {
    const char* version;
    bool offered;
  };
  // The order is that of semantic versions: build metadata after "+" does not make a version
  // newer, 0.1.0-rc.1 comes before 0.1.0, and 0.2.0-beta.1 is still above 0.1.0. A leading "v" is
  // accepted.
  for (const auto& [version, offered] :
       {Case{"0.1.0", false}, Case{"0.1.0+build.9", false}, Case{"0.0.9", false},
        Case{"0.1.0-rc.1", false}, Case{"0.1.1", true}, Case{"0.2.0-beta.1", true},
        Case{"v0.2.0", true}, Case{"1.0.0", true}}) {
    publish_feed(feed(version, signature));
    const auto result = check_for_update(settings_);
    // A version that is not newer is a successful check with an empty offer, not an error.
    ASSERT_TRUE(result) << version << ": " << result.error().message;
    EXPECT_EQ(result->has_value(), offered) << version;
  }
}

TEST_F(UpdaterLoopback, OfferCarriesTheFeedForThePage) {
  const json published = feed("0.2.0", key_.sign(as_bytes(new_build_)));
  publish_feed(published);
  UpdateSession session(settings_, installed());
  const auto first = session.check();
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(json::parse(*first), (json{{"rid", 1},
                                       {"currentVersion", "0.1.0"},
                                       {"version", "0.2.0"},
                                       {"date", "2026-12-18T12:00:00Z"},
                                       {"body", "Faster downloads"},
                                       {"rawJson", published}}));
  const auto second = session.check();
  ASSERT_TRUE(second);
  // Each check of a session that finds an offer gives out the next rid.
  EXPECT_EQ(json::parse(*second).at("rid"), 2);

  // A missing rid, one that was not given out yet, and the right number as a string are all
  // refused. The file comparison below shows that none of them started an install.
  for (const json& args : {json::object(), json{{"rid", 3}}, json{{"rid", "1"}}}) {
    EXPECT_FALSE(session.download_and_install(args)) << args;
  }
  EXPECT_EQ(read_file(installed()), original_);

  publish_feed(feed("0.1.0", key_.sign(as_bytes(new_build_))));
  EXPECT_EQ(session.check(), "null");
}

TEST_F(UpdaterLoopback, BrokenKeySettingFailsEveryCall) {
  publish_feed(feed("0.2.0", key_.sign(as_bytes(new_build_))));
  const std::string config = json{{"endpoints", {settings_.endpoint}}, {"pubkey", "AAAA"}}.dump();
  // The outcome of reading the settings goes straight into the session, so a bad key shows up as
  // an error of each call and not when the session is built.
  UpdateSession session(read_updater_settings(config, "0.1.0"), installed());
  EXPECT_FALSE(session.check());
  EXPECT_FALSE(session.download_and_install({{"rid", 1}}));
  EXPECT_EQ(read_file(installed()), original_);
}

TEST_F(UpdaterLoopback, RefusesMalformedFeeds) {
  // Each variant starts from a complete feed and breaks one thing, so a refusal can be put down to
  // that one point.
  json no_own_entry = feed("0.2.0", "x");
  no_own_entry["platforms"].erase("linux-x86_64");
  json plain_http_artifact = feed("0.2.0", "x", server_->origin("http") + "/files/launcher-0.2.0");
  json entry_without_signature = feed("0.2.0", "x");
  entry_without_signature["platforms"]["linux-x86_64"].erase("signature");
  json numeric_notes = feed("0.2.0", "x");
  numeric_notes["notes"] = 5;
  // Uses the version already installed: a feed without a platforms object is refused even when it
  // offers nothing newer.
  json no_platforms = feed("0.1.0", "x");
  no_platforms.erase("platforms");

  const std::pair<const char*, std::string> cases[] = {
      {"not JSON", "version: 0.2.0"},
      {"a JSON array", "[\"0.2.0\"]"},
      {"no version", R"({"platforms":{}})"},
      {"a version that is not semantic", feed("0.2", "x").dump()},
      {"a numeric version", R"({"version":2,"platforms":{}})"},
      {"no platforms object", no_platforms.dump()},
      {"no entry for this platform", no_own_entry.dump()},
      {"an artifact over plain http", plain_http_artifact.dump()},
      {"an entry without signature", entry_without_signature.dump()},
      {"notes that are not a text", numeric_notes.dump()},
  };
  for (const auto& [name, body] : cases) {
    write_file(www() / "game-files" / "launcher" / "update.json", body);
    const auto result = check_for_update(settings_);
    EXPECT_FALSE(result) << name;
  }
  // With the file gone the server answers 404, and the error has to carry that status so that the
  // cause can be told from a malformed feed.
  fs::remove(www() / "game-files" / "launcher" / "update.json");
  const auto missing = check_for_update(settings_);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find("HTTP 404"), std::string::npos) << missing.error().message;
}

// The feed is not signed: whatever it holds must neither crash the check nor hold it for long.
TEST_F(UpdaterLoopback, HostileFeedsEndTheCheckWithAnError) {
  const std::string signature = key_.sign(as_bytes(new_build_));
  // nested(2) gives "[[]]": as many closing brackets as opening ones, so the text is valid JSON
  // and depth is the one thing wrong with it.
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  const auto with_extra = [&](const std::string& extra) {
    std::string body = feed("0.2.0", signature).dump();
    // Inserting before the last character puts the new member inside the closing brace: {"a":1}
    // becomes {"a":1,"extra":...}.
    body.insert(body.size() - 1, ",\"extra\":" + extra);
    return body;
  };
  write_file(www() / "game-files" / "launcher" / "shallow.json", with_extra(nested(100)));
  write_file(www() / "game-files" / "launcher" / "deep.json", with_extra(nested(100000)));
  // Bigger than the low-speed limit lets through at 50 bytes per second in the total time.
  write_file(www() / "game-files" / "launcher" / "padded.json",
             with_extra("\"" + std::string(4000, 'x') + "\""));
  publish_feed(feed("0.2.0", signature));

  struct Case {
    const char* name;
    std::string path;
    // The two time limits are set per case, so that the one under test is short and the other, at
    // 60 seconds, cannot fire first.
    std::chrono::seconds low_speed_window;
    std::chrono::milliseconds total;
    const char* error;  // empty: an offer
  };
  // At 50 bytes a second the padded feed of over 4000 bytes needs more than 80 seconds, so the
  // total of 2 seconds ends it. The low-speed limit would not, as 60 seconds bring 3000 bytes,
  // above its 1024. At 2 bytes a second it is the other way round: the 1-second window sees far
  // too little.
  const Case cases[] = {
      {"nesting well within the limit", "shallow.json", std::chrono::seconds(60),
       std::chrono::seconds(60), ""},
      {"nesting 100,000 deep", "deep.json", std::chrono::seconds(60), std::chrono::seconds(60),
       "nests deeper than 128 levels"},
      {"a trickle of 2 bytes a second", "update.json?rate=2", std::chrono::seconds(1),
       std::chrono::seconds(60), "too slow"},
      {"steady but endless", "padded.json?rate=50", std::chrono::seconds(60),
       std::chrono::seconds(2), "timed out"},
      {"a header line of 2 MiB", "update.json?head=line", std::chrono::seconds(60),
       std::chrono::seconds(60),
       "update.json?head=line sent a response head larger than 102400 bytes"},
      {"a million header lines", "update.json?head=many", std::chrono::seconds(60),
       std::chrono::seconds(60),
       "update.json?head=many sent a response head larger than 102400 bytes"},
  };
  for (const Case& c : cases) {
    UpdaterSettings settings = settings_;
    settings.endpoint = server_->origin() + "/game-files/launcher/" + c.path;
    settings.low_speed_window = c.low_speed_window;
    settings.feed_total_time = c.total;
    UpdateSession session(settings, installed());
    const auto handle = session.check();
    if (*c.error == '\0') {
      ASSERT_TRUE(handle) << c.name << ": " << handle.error().message;
      // The accepted feed must reach the page whole, with all 100 levels of the extra member
      // intact.
      EXPECT_EQ(json::parse(*handle).at("rawJson").at("extra"), json::parse(nested(100))) << c.name;
    } else {
      ASSERT_FALSE(handle) << c.name;
      EXPECT_NE(handle.error().message.find(c.error), std::string::npos)
          << c.name << ": " << handle.error().message;
    }
  }
}

TEST_F(UpdaterLoopback, RefusesUncheckedPeers) {
  publish_feed(feed("0.2.0", key_.sign(as_bytes(new_build_))));

  UpdaterSettings untrusted = settings_;
  // Without the extra certificate the server's own is signed by nobody the system knows, so the
  // check must fail and the message must speak of the certificate.
  untrusted.extra_ca_file.reset();
  const auto without_trust = check_for_update(untrusted);
  ASSERT_FALSE(without_trust);
  EXPECT_NE(without_trust.error().message.find("certificate"), std::string::npos)
      << without_trust.error().message;

  // The certificate names 127.0.0.1 only; "localhost" reaches the same server under another name.
  UpdaterSettings wrong_name = settings_;
  wrong_name.endpoint =
      "https://localhost:" + std::to_string(server_->port()) + std::string(kFeedPath);
  const auto mismatch = check_for_update(wrong_name);
  ASSERT_FALSE(mismatch);
  EXPECT_NE(mismatch.error().message.find("localhost"), std::string::npos)
      << mismatch.error().message;

  // A second server offers the same files without TLS. It serves as an endpoint of its own here
  // and as the target of a redirect below.
  const auto plain_server = FeedServer::start(www(), {}, true);
  ASSERT_TRUE(plain_server);
  UpdaterSettings plain = settings_;
  plain.endpoint = plain_server->origin("http") + std::string(kFeedPath);
  const auto refused = check_for_update(plain);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("not an HTTPS address"), std::string::npos);

  // A redirect from the HTTPS feed to plain http, or to a file, is not followed.
  const std::pair<std::string, const char*> redirects[] = {
      {plain_server->origin("http") + std::string(kFeedPath), "it leads from https to plain http"},
      {"file:///etc/passwd", "it leads to an address that is not http or https"},
  };
  for (const auto& [location, why] : redirects) {
    // A file named like the feed with ".location" added makes the server answer with a redirect to
    // the address in it. The feed itself stays published, so the refusal is due to the redirect
    // alone.
    write_file(www() / "game-files" / "launcher" / "update.json.location", location);
    const auto redirected = check_for_update(settings_);
    ASSERT_FALSE(redirected) << location;
    // The message is compared whole: it names the configured endpoint, not the redirect's target,
    // and gives the reason for the refusal.
    EXPECT_EQ(redirected.error().message,
              "cannot fetch " + settings_.endpoint + ": redirect refused: " + why);
  }
}

TEST_F(UpdaterLoopback, InstallsASignedUpdateOverTheExecutable) {
  for (const bool legacy : {false, true}) {
    // The first round replaced the executable, so the second needs the old one back, or its result
    // would prove nothing.
    fs::copy_file("/usr/bin/true", installed(), fs::copy_options::overwrite_existing);
    const auto result = update_with(key_.sign(as_bytes(new_build_), {.legacy = legacy}));
    ASSERT_TRUE(result) << (legacy ? "legacy: " : "") << result.error().message;
    EXPECT_EQ(read_file(installed()), new_build_);
    EXPECT_EQ(install_folder_names(), std::vector<std::string>{"tallgrove-launcher"});
    // The replaced file starts as the new build.
    const std::string command = "'" + installed().string() + "' tallgrove-launcher 0.2.0 > '" +
                                (folder_ / "started.txt").string() + "'";
    // The new build is a copy of echo, so it prints its arguments. An exit status of 0 also shows
    // that the installed file kept the right to be executed.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(read_file(folder_ / "started.txt"), "tallgrove-launcher 0.2.0\n");
  }
}

TEST_F(UpdaterLoopback, RefusedUpdatesLeaveTheLauncherUntouched) {
  // The archive is signed with the right key, so the signature check passes and the refusal has to
  // come from looking at the content.
  const std::string kArchive = std::string("PK\x03\x04", 4) + "tallgrove-launcher";
  write_file(www() / "files" / "launcher-0.2.0.zip", kArchive);
  const std::string good = key_.sign(as_bytes(new_build_));
  const TestSigningKey other_key;
  struct Case {
    const char* name;
    std::string signature;
    std::string url;
  };
  // The first five cases are about the signature, and the served file itself is unchanged in them.
  // For the tampered artifact the signature is made over other bytes than those served, which
  // looks the same to the verifier as a changed download.
  const Case cases[] = {
      {"another key", other_key.sign(as_bytes(new_build_)), {}},
      {"a wrong key id",
       edit_signature_line(good, 1,
                           [](std::string& line) {
                             std::string record = from_base64(line);
                             // Flips one bit in the decoded record, which changes the key id and
                             // leaves the signature bytes as they were.
                             record[9] ^= 0x80;
                             line = to_base64(record);
                           }),
       {}},
      {"a tampered artifact", key_.sign(as_bytes(new_build_ + "tampered")), {}},
      {"a tampered trusted comment",
       edit_signature_line(good, 2, [](std::string& line) { line += "x"; }),
       {}},
      {"a truncated signature", good.substr(0, good.size() - 8), {}},
      {"a missing artifact", good, server_->origin() + "/files/launcher-9.9.9"},
      {"an artifact behind a million header lines", good, artifact_url() + "?head=many"},
      {"a signed archive instead of the executable", key_.sign(as_bytes(kArchive)),
       server_->origin() + "/files/launcher-0.2.0.zip"},
  };
  // No case may change the launcher, so the next one can start from the same state without
  // restoring it.
  for (const auto& [name, signature, url] : cases) {
    const auto result = update_with(signature, url);
    EXPECT_FALSE(result) << name;
    EXPECT_EQ(read_file(installed()), original_) << name;
    EXPECT_EQ(install_folder_names(), std::vector<std::string>{"tallgrove-launcher"}) << name;
  }
}

TEST_F(UpdaterLoopback, RemovesWhatAKilledUpdateLeftBehind) {
  // The names mark the limits of the cleanup: a file with a six-character ending such as "Ab12Cd"
  // is removed, "notes" with five characters is kept, and "Folder" has six but is a directory and
  // stays too.
  const fs::path leftover = install_folder() / ".tallgrove-launcher.update-Ab12Cd";
  const fs::path unrelated = install_folder() / ".tallgrove-launcher.update-notes";
  write_file(leftover, std::string(1 << 20, 'x'));
  write_file(unrelated, "kept");
  fs::create_directory(install_folder() / ".tallgrove-launcher.update-Folder");
  // The cleanup takes place during an ordinary update, so a complete one is run here.
  ASSERT_TRUE(update_with(key_.sign(as_bytes(new_build_))));
  EXPECT_EQ(read_file(installed()), new_build_);
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(read_file(unrelated), "kept");
  EXPECT_TRUE(fs::is_directory(install_folder() / ".tallgrove-launcher.update-Folder"));
}

TEST_F(UpdaterLoopback, FailedInstallLeavesNoTemporaryFile) {
  publish_feed(feed("0.2.0", key_.sign(as_bytes(new_build_))));
  const fs::path occupied = install_folder() / "occupied";  // a folder where the file should go
  fs::create_directories(occupied / "content");
  UpdateSession session(settings_, occupied);
  ASSERT_TRUE(session.check());
  const auto result = session.download_and_install({{"rid", 1}});
  ASSERT_FALSE(result);
  // The text "os error" shows that the failure came from the file system and not from the feed or
  // the signature.
  EXPECT_NE(result.error().message.find("os error"), std::string::npos) << result.error().message;
  EXPECT_TRUE(fs::is_directory(occupied / "content"));
  EXPECT_EQ(read_file(installed()), original_);
  // The launcher and the occupied folder: a temporary file left behind would make it three.
  EXPECT_EQ(install_folder_names().size(), 2u);
}

// The build goes to the disk as it arrives: neither a body without end nor one that libcurl decodes
// from a few bytes on the wire takes the memory along, and the cap counts the decoded bytes.
TEST_F(UpdaterLoopback, EndlessBuildStopsAtTheCapWithoutFillingMemory) {
  // 256 MiB are 268,435,456 bytes, the number the error text below must contain.
  settings_.build_max_bytes = std::size_t{256} << 20;
  // Any valid signature will do, because the size cap ends the download before there is a whole
  // file to verify.
  const std::string signature = key_.sign(as_bytes(new_build_));
  for (const char* form : {"plain", "gzip-chunked"}) {
    framework::Status result;
    const std::size_t grown = memory_growth(
        [&] { result = update_with(signature, artifact_url() + "?endless=" + form); });
    ASSERT_FALSE(result) << form;
    EXPECT_NE(result.error().message.find("sent more than 268435456 bytes"), std::string::npos)
        << form << ": " << result.error().message;
    if (kMemoryIsMeasured) {
      // Holding the download in memory would cost up to 256 MiB, so 48 MiB leaves room for
      // ordinary use and still tells the two apart.
      EXPECT_LT(grown, std::size_t{48} << 20) << form;
    }
    EXPECT_EQ(read_file(installed()), original_) << form;
    expect_only_the_launcher(form);
  }
}

TEST_F(UpdaterLoopback, LargeBuildIsVerifiedAndInstalledFromTheDisk) {
  for (const bool legacy : {false, true}) {
    fs::copy_file("/usr/bin/true", installed(), fs::copy_options::overwrite_existing);
    // The loader ignores what follows the program's segments.
    std::string large = new_build_ + std::string(std::size_t{160} << 20, '\0');
    write_file(www() / "files" / "launcher-0.2.0", large);
    // Signed while the content is still in memory; the size is kept as well, because the string is
    // released before the measurement.
    const std::string signature = key_.sign(as_bytes(large), {.legacy = legacy});
    const std::size_t size = large.size();
    // Swapping with an empty string gives the 160 MiB back, which clear() need not do. Left in
    // place, they would raise the starting figure and could hide what the update itself takes.
    std::string().swap(large);
    framework::Status result;
    const std::size_t grown = memory_growth([&] { result = update_with(signature); });
    ASSERT_TRUE(result) << result.error().message;
    // Comparing the size avoids reading the large file into memory again.
    EXPECT_EQ(fs::file_size(installed()), size);
    expect_only_the_launcher(legacy ? "legacy" : "digest");
    // The older form signs the file itself, which is mapped from the disk, not read into memory.
    if (!legacy && kMemoryIsMeasured) {
      EXPECT_LT(grown, std::size_t{48} << 20);
    }
  }
}

TEST_F(UpdaterLoopback, RemovesWhatADownloadKilledMidwayLeftBehind) {
  // The endless artifact makes sure that the child is still downloading when it is killed.
  publish_feed(feed("0.2.0", key_.sign(as_bytes(new_build_)), artifact_url() + "?endless=plain"));
  // The offer is fetched before the fork, so the child does nothing but download and install.
  const auto offer = check_for_update(settings_);
  ASSERT_TRUE(offer && *offer);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)download_and_install(settings_, **offer, installed());
    // _exit skips destructors and exit handlers. A normal return would run the fixture's teardown
    // in the child and so stop the server and delete the folder that the parent still uses.
    _exit(0);
  }
  std::optional<fs::path> partial;
  // Up to 200 tries with pauses of 50 milliseconds give the child about 10 seconds.
  for (int tries = 0; tries < 200 && !partial; ++tries) {
    for (const auto& entry : fs::directory_iterator(install_folder())) {
      std::error_code error;
      // A size above 0 is required, so that the kill comes after bytes have been written and not
      // just after the file was created.
      if (entry.path().filename().string().starts_with(".tallgrove-launcher.update-") &&
          fs::file_size(entry.path(), error) > 0) {
        partial = entry.path();
      }
    }
    if (!partial) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // SIGKILL cannot be caught, so the child has no chance to remove its file. Waiting for its end
  // keeps it from writing while the next update cleans up.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  // Checked after the kill, so a failure here does not leave a child downloading without end.
  ASSERT_TRUE(partial) << "the download wrote nothing beside the launcher";
  ASSERT_TRUE(fs::exists(*partial));

  // Publishes the feed again with the normal artifact address, in place of the endless one.
  const auto result = update_with(key_.sign(as_bytes(new_build_)));
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(read_file(installed()), new_build_);
  expect_only_the_launcher("after the killed download");
}

// 300 bytes every 1.5 seconds is far above 1,024 bytes a minute on average, yet no 2-second window
// ever holds 1,024 of them.
TEST_F(UpdaterLoopback, BurstsDoNotDodgeTheLowSpeedLimit) {
  const std::string signature = key_.sign(as_bytes(new_build_));
  std::string padded = feed("0.2.0", signature).dump();
  // The padding stretches the transfer: over 4000 bytes at 300 a burst take at least 14 bursts,
  // about 20 seconds, so the 2-second window passes many times before the feed could be complete.
  padded.insert(padded.size() - 1, ",\"extra\":\"" + std::string(4000, 'x') + "\"");
  write_file(www() / "game-files" / "launcher" / "padded.json", padded);
  // With bursts 1.5 seconds apart, 2 seconds hold at most two of them, so 600 bytes against the
  // 1024 required. Set on settings_, the window applies to the feed check and to the build
  // download alike.
  settings_.low_speed_window = std::chrono::seconds(2);
  const std::string stall_text = "too slow, fewer than 1024 bytes received in 2 seconds";

  UpdaterSettings bursting_feed = settings_;
  bursting_feed.endpoint =
      server_->origin() + "/game-files/launcher/padded.json?burst=300&every=1.5";
  const auto checked = check_for_update(bursting_feed);
  ASSERT_FALSE(checked);
  EXPECT_NE(checked.error().message.find(stall_text), std::string::npos) << checked.error().message;

  // The feed is served at full speed this time and just the build comes in bursts, so the error
  // must stem from the download.
  const auto installed_build = update_with(signature, artifact_url() + "?burst=300&every=1.5");
  ASSERT_FALSE(installed_build);
  EXPECT_NE(installed_build.error().message.find(stall_text), std::string::npos)
      << installed_build.error().message;
  EXPECT_EQ(read_file(installed()), original_);
  expect_only_the_launcher("a bursting build");
}

}  // namespace
}  // namespace framework::updater
