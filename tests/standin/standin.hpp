#pragma once
// Runs the stand-in server (tests/standin/server.py) as a child process of a
// native test and talks to it over its stdin/stdout control channel, so a
// test needs no HTTP client of its own to set faults or read the request log.
//
//   standin::Options o;
//   o.tls = true;
//   standin::Process s(o);
//   s.control(R"({"op":"publish","client":{"version":"1.0.0","packages":
//       {"core":{"files":{"a.bin":{"text":"abc"}}}}}})");
//   run launcher-cli with --api-base s.api_base() --ca-file s.ca_file()
//   s.control(R"({"op":"fault","path":"/files/","prefix":true,"status":500})");
//
// The child stops when the object is destroyed (its input closes); if it does
// not end within a few seconds it is killed, so a test never hangs on it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace standin {

struct Options {
  bool tls = false;
  std::string fixture_dir;  // empty: an empty store, filled by "publish"
  std::string script;       // empty: LAUNCHER_TEST_DIR or $LAUNCHER_SOURCE_DIR/tests
  std::string python = "python3";
  int timeout_ms = 30000;   // for the start and for each control answer
};

class Process {
 public:
  explicit Process(Options options = {}) : options_(std::move(options)) {
    signal(SIGPIPE, SIG_IGN);  // a dead child must fail control(), not kill the test
    std::string script = options_.script.empty() ? default_script() : options_.script;
    std::vector<std::string> args = {options_.python, script, "--port", "0", "--stdin-control"};
    if (options_.tls) args.push_back("--tls");
    if (!options_.fixture_dir.empty()) {
      args.push_back("--fixture");
      args.push_back(options_.fixture_dir);
    }
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("standin: pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, options_.python.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    if (rc != 0) {
      pid_ = -1;
      cleanup();
      throw std::runtime_error("standin: cannot start " + options_.python);
    }
    origin_ = read_line();
    if (options_.tls) ca_file_ = read_line();
  }

  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() { cleanup(); }

  const std::string& origin() const { return origin_; }  // e.g. http://127.0.0.1:40123
  std::string api_base() const { return origin_ + "/api"; }
  const std::string& ca_file() const { return ca_file_; }  // empty without TLS

  // Sends one JSON object ({"op": ..., arguments}) and returns the answer
  // line, a JSON object ending in "ok":true. A refused operation throws.
  std::string control(const std::string& json_object) {
    std::string line = json_object;
    for (char& c : line)
      if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = write(to_child_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("standin: control channel closed");
      p += n;
      left -= static_cast<size_t>(n);
    }
    std::string answer = read_line();
    static const std::string ok = "\"ok\":true}";
    if (answer.size() < ok.size() || answer.compare(answer.size() - ok.size(), ok.size(), ok) != 0)
      throw std::runtime_error("standin: " + answer);
    return answer;
  }

 private:
  static std::string default_script() {
#ifdef LAUNCHER_TEST_DIR
    return std::string(LAUNCHER_TEST_DIR) + "/standin/server.py";
#else
    const char* src = std::getenv("LAUNCHER_SOURCE_DIR");
    return std::string(src ? src : ".") + "/tests/standin/server.py";
#endif
  }

  std::string read_line() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.timeout_ms);
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now()).count();
      if (left <= 0) throw std::runtime_error("standin: no answer in time");
      pollfd fd{from_child_, POLLIN, 0};
      int r = poll(&fd, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) continue;
      char chunk[65536];
      ssize_t n = read(from_child_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("standin: server ended");
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  void cleanup() {
    if (to_child_ >= 0) close(to_child_);  // end of input stops the server
    to_child_ = -1;
    if (pid_ > 0) {
      int status = 0;
      for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (from_child_ >= 0) close(from_child_);
    from_child_ = -1;
  }

  Options options_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  std::string origin_;
  std::string ca_file_;
};

}  // namespace standin
