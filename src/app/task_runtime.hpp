#pragma once
// The worker pool on which every command runs as a task: one thread per logical processor, so
// independent commands run at the same time and the main thread stays free for the window.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher::app {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = std::thread::hardware_concurrency());
  ~TaskRuntime();  // runs what is queued, then joins
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Hands a task over; it is never awaited.
  void spawn(std::move_only_function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace launcher::app
