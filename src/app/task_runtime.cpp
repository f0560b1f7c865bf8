#include "app/task_runtime.hpp"

#include <system_error>

namespace launcher::app {
namespace {

std::thread system_thread(std::function<void()> body) { return std::thread(std::move(body)); }

// The task goes with this call, so whatever its captures do when they are released happens here,
// outside the pool's lock.
void run_and_release(TaskRuntime::Task task) noexcept {
  try {
    task();
  } catch (...) {
    // A task answers for its own failures; one that throws anyway ends only itself.
  }
}

}  // namespace

TaskRuntime::TaskRuntime(PoolSettings settings)
    : base_(settings.workers == 0 ? 1 : settings.workers),
      most_spare_(settings.most_spare),
      spare_idle_time_(settings.spare_idle_time),
      start_thread_(settings.start_thread ? std::move(settings.start_thread)
                                          : ThreadStarter(system_thread)) {
  std::lock_guard lock(mutex_);
  while (general_threads_ < base_ && start_worker(false)) ++general_threads_;
  if (general_threads_ == 0) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "no thread for the commands could be started");
  }
  instant_thread_ = start_worker(true);
}

TaskRuntime::~TaskRuntime() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  general_work_.notify_all();
  instant_work_.notify_all();
  // Each thread leaves once nothing is queued; a task that spawns meanwhile is still run.
  all_left_.wait(lock, [this] { return workers_.empty(); });
  join_exited();
}

bool TaskRuntime::start_worker(bool instant) {
  Workers::iterator self;
  try {
    self = workers_.emplace(workers_.end());
  } catch (...) {
    return false;
  }
  self->instant = instant;
  try {
    // The new thread waits for `mutex_`, held here, before it looks at its node.
    self->thread = start_thread_([this, self] { work(self); });
  } catch (...) {
    workers_.erase(self);
    return false;
  }
  return true;
}

void TaskRuntime::spawn(Task task, Lane lane) {
  std::unique_lock lock(mutex_);
  join_exited();
  if (lane == Lane::Instant) {
    instant_.push_back(std::move(task));
    if (!instant_thread_ && !stopping_) instant_thread_ = start_worker(true);
  } else {
    general_.push_back(std::move(task));
    // Every queued task wants a free thread of its own, as long as the ceiling allows; a refused
    // start leaves the task queued for the next thread that comes free.
    if (!stopping_ && general_.size() > idle_ && general_threads_ < base_ + most_spare_ &&
        start_worker(false)) {
      ++general_threads_;
    }
  }
  const bool wake_instant = lane == Lane::Instant || stopping_;
  lock.unlock();
  // A general thread serves the instant lane as well when that lane's own thread is missing.
  general_work_.notify_one();
  if (wake_instant) instant_work_.notify_one();
}

std::size_t TaskRuntime::threads() const {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void TaskRuntime::join_exited() {
  // They have left their loop and need the lock no more: joining only waits for them to return.
  while (!exited_.empty()) {
    exited_.front().thread.join();
    exited_.pop_front();
  }
}

TaskRuntime::Task TaskRuntime::next_task(std::unique_lock<std::mutex>& lock, bool instant) {
  for (;;) {
    std::deque<Task>* queue = !instant_.empty()                              ? &instant_
                              : (!instant || stopping_) && !general_.empty() ? &general_
                                                                             : nullptr;
    if (queue != nullptr) {
      Task task = std::move(queue->front());
      queue->pop_front();
      return task;
    }
    if (stopping_) return {};
    if (instant) {
      instant_work_.wait(lock);
      continue;
    }
    ++idle_;
    const std::cv_status waited = general_work_.wait_for(lock, spare_idle_time_);
    --idle_;
    // A spare thread that found no work for a while leaves; the base stays.
    if (waited == std::cv_status::timeout && general_.empty() && instant_.empty() && !stopping_ &&
        general_threads_ > base_) {
      return {};
    }
  }
}

void TaskRuntime::work(Workers::iterator self) {
  std::unique_lock lock(mutex_);
  const bool instant = self->instant;
  for (;;) {
    Task task = next_task(lock, instant);
    if (!task) break;
    lock.unlock();
    run_and_release(std::move(task));
    lock.lock();
  }
  if (instant) {
    instant_thread_ = false;
  } else {
    --general_threads_;
  }
  // Moving the node allocates nothing, so leaving cannot fail.
  exited_.splice(exited_.end(), workers_, self);
  if (workers_.empty()) all_left_.notify_all();
}

}  // namespace launcher::app
