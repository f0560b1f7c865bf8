#pragma once
// The pool on which every command runs as a task, so that the main thread stays free for the
// window. It keeps a base of threads (one per logical processor by default) and grows whenever a
// task arrives with no thread free: no command ever waits for another to end, however many run
// at once or however long they block. Threads beyond the base end after a while without work.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace launcher::app {

class TaskRuntime {
 public:
  explicit TaskRuntime(unsigned workers = std::thread::hardware_concurrency(),
                       std::chrono::milliseconds spare_idle_time = std::chrono::seconds(30));
  ~TaskRuntime();  // runs what is queued, then joins
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Hands a task over; it starts at once and is never awaited.
  void spawn(std::move_only_function<void()> task);

  std::size_t threads() const;  // alive now, base and spare

 private:
  using Threads = std::list<std::thread>;
  void start_thread();  // with `mutex_` held
  void work(Threads::iterator self);
  void reap_finished(std::unique_lock<std::mutex>& lock);

  const std::size_t base_;
  const std::chrono::milliseconds spare_idle_time_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::move_only_function<void()>> queue_;
  std::size_t idle_ = 0;  // threads waiting for work
  bool stopping_ = false;
  Threads threads_;
  std::vector<Threads::iterator> finished_;  // spare threads that ended, to be joined
};

}  // namespace launcher::app
