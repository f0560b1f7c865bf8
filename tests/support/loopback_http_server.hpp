#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for unit tests: canned answers by request path, one
// connection at a time, each closed after its answer.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace launcher::testing {

struct CannedAnswer {
  int status = 200;
  std::string body;
};

class LoopbackHttpServer {
 public:
  LoopbackHttpServer();  // listens on a free port; unknown paths answer 404
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  void answer(const std::string& path, CannedAnswer canned);
  std::string url(const std::string& path) const;  // "http://127.0.0.1:PORT" + path
  int requests(const std::string& path) const;

 private:
  void serve();
  void handle(int connection);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, CannedAnswer> answers_;
  std::map<std::string, int> counts_;
  std::thread thread_;
};

}  // namespace launcher::testing
