#include "app/task_runtime.hpp"

namespace launcher::app {

TaskRuntime::TaskRuntime(unsigned workers, std::chrono::milliseconds spare_idle_time)
    : base_(workers == 0 ? 1 : workers), spare_idle_time_(spare_idle_time) {
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < base_; ++i) start_thread();
}

TaskRuntime::~TaskRuntime() {
  Threads threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Threads still running tasks may start no more threads once stopping, so the list is final.
  for (;;) {
    std::unique_lock lock(mutex_);
    if (threads_.empty()) break;
    std::thread thread = std::move(threads_.front());
    threads_.pop_front();
    lock.unlock();
    thread.join();
  }
}

void TaskRuntime::start_thread() {
  threads_.emplace_front();
  const Threads::iterator self = threads_.begin();
  *self = std::thread([this, self] { work(self); });
}

void TaskRuntime::spawn(std::move_only_function<void()> task) {
  std::unique_lock lock(mutex_);
  reap_finished(lock);
  queue_.push_back(std::move(task));
  // Every queued task needs a free thread of its own; a busy pool grows instead of making it wait.
  if (queue_.size() > idle_ && !stopping_) start_thread();
  lock.unlock();
  wake_.notify_one();
}

std::size_t TaskRuntime::threads() const {
  std::lock_guard lock(mutex_);
  return threads_.size() - finished_.size();
}

void TaskRuntime::reap_finished(std::unique_lock<std::mutex>& lock) {
  if (finished_.empty()) return;
  std::vector<std::thread> done;
  for (const Threads::iterator finished : finished_) {
    done.push_back(std::move(*finished));
    threads_.erase(finished);
  }
  finished_.clear();
  lock.unlock();
  // They have left their loop; joining only waits for them to return.
  for (std::thread& thread : done) thread.join();
  lock.lock();
}

void TaskRuntime::work(Threads::iterator self) {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken =
        wake_.wait_for(lock, spare_idle_time_, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) {
      if (stopping_) return;
      // A spare thread that found no work for a while leaves; the base stays.
      if (!woken && threads_.size() - finished_.size() > base_) {
        finished_.push_back(self);
        return;
      }
      continue;
    }
    std::move_only_function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;
    lock.lock();
  }
}

}  // namespace launcher::app
