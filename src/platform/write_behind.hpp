#pragma once
// Sends finished files to the disk on a thread of its own while the downloads go on: the flush
// before a cached manifest then finds little left to write, and no transfer waits for the disk.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace launcher::platform {

class WriteBehind {
 public:
  WriteBehind() = default;
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;
  // Files not yet sent stay for the next flush of their file system.
  ~WriteBehind();

  // Takes over `file`, a descriptor of its own, and starts writing out its first `bytes` (all of
  // it when 0), which must not change any more. Only a hint: while the thread lags far behind, or
  // when it cannot be started, the file is left as it is.
  void add(int file, std::uint64_t bytes);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable added_;
  struct Range {
    int file;
    std::uint64_t bytes;
  };
  std::deque<Range> waiting_;
  bool stopping_ = false;
  bool unavailable_ = false;
  std::thread thread_;
};

}  // namespace launcher::platform
