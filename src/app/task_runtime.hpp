#pragma once
// The pool on which every command runs as a task, so that the main thread stays free for the
// window. It keeps a base of threads (one per logical processor by default) and adds spare ones
// while tasks arrive with every thread busy, up to `kMostSpareThreads`; beyond that a task waits
// for the next free thread, as it does when the system refuses a new one. Spare threads end after
// a while without work. One more thread serves only the instant lane, so that a command that never
// blocks is answered at once whatever the others wait for.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace launcher::app {

// Threads a busy pool may add to its base: enough that a few long downloads, checks and slow
// servers do not keep the other commands waiting, few enough that a flood of calls costs little.
inline constexpr std::size_t kMostSpareThreads = 32;

// Starts a thread running `body`; throws (std::system_error, as std::thread does) when the system
// refuses one.
using ThreadStarter = std::function<std::thread(std::function<void()> body)>;

struct PoolSettings {
  unsigned workers = std::thread::hardware_concurrency();  // the base; 0 counts as 1
  std::size_t most_spare = kMostSpareThreads;
  std::chrono::milliseconds spare_idle_time = std::chrono::seconds(30);
  ThreadStarter start_thread = {};  // empty: the system's threads
};

class TaskRuntime {
 public:
  enum class Lane {
    General,  // may block on files, the network or a game
    Instant,  // never blocks: served even when every general thread is busy
  };
  using Task = std::move_only_function<void()>;

  // Throws std::system_error when not a single thread can be started: no task could ever run.
  // Base threads that the system refuses now are started later, when tasks need them.
  explicit TaskRuntime(PoolSettings settings = {});
  ~TaskRuntime();  // runs what is queued, also what running tasks still hand over, then joins
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Hands a task over; it starts as soon as a thread of its lane is free and is never awaited. A
  // task owns its failures: one that throws anyway ends only itself.
  void spawn(Task task, Lane lane = Lane::General);

  std::size_t threads() const;  // alive now: base, spare and the instant lane's

 private:
  struct Worker {
    std::thread thread;
    bool instant = false;
  };
  using Workers = std::list<Worker>;

  bool start_worker(bool instant);  // with `mutex_` held; false when the system refuses
  void work(Workers::iterator self);
  Task next_task(std::unique_lock<std::mutex>& lock, bool instant);
  void join_exited();  // with `mutex_` held

  const std::size_t base_;
  const std::size_t most_spare_;
  const std::chrono::milliseconds spare_idle_time_;
  const ThreadStarter start_thread_;

  mutable std::mutex mutex_;
  std::condition_variable general_work_;
  std::condition_variable instant_work_;
  std::condition_variable all_left_;
  std::deque<Task> general_;
  std::deque<Task> instant_;
  std::size_t idle_ = 0;  // general threads waiting for work
  std::size_t general_threads_ = 0;
  bool instant_thread_ = false;
  bool stopping_ = false;
  // A node belongs to its thread: only that thread removes it, when it leaves.
  Workers workers_;
  Workers exited_;  // threads that have left their loop, to be joined
};

}  // namespace launcher::app
