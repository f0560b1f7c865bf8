#include "services/ordered_checks.hpp"

#include <algorithm>
#include <system_error>

#include "platform/processors.hpp"

namespace launcher {
namespace {

// Beyond this many streams a disk gains little from reading more files at once, and a spinning
// one loses to seeking; warm files reach most of a desktop's hashing rate well before it.
constexpr std::size_t kMostCheckingThreads = 8;

}  // namespace

OrderedChecks::OrderedChecks(std::size_t count, std::size_t threads, Check check)
    : count_(count), check_(std::move(check)) {
  threads = std::min(threads, count);
  if (threads < 2) return;
  states_ = std::make_unique<std::atomic<int>[]>(count);
  workers_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    try {
      workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
      break;  // the threads already started do all the work
    }
  }
}

OrderedChecks::~OrderedChecks() {
  next_.store(count_);
  for (std::thread& worker : workers_) worker.join();
}

bool OrderedChecks::verdict(std::size_t index) {
  if (workers_.empty()) return run_check(index, 0);
  std::atomic<int>& state = states_[index];
  int seen = state.load(std::memory_order_acquire);
  while (seen == kPending) {
    state.wait(kPending, std::memory_order_acquire);
    seen = state.load(std::memory_order_acquire);
  }
  return seen == kPassed;
}

void OrderedChecks::work(std::size_t worker) {
  for (std::size_t index = next_.fetch_add(1); index < count_; index = next_.fetch_add(1)) {
    std::atomic<int>& state = states_[index];
    state.store(run_check(index, worker) ? kPassed : kFailed, std::memory_order_release);
    state.notify_one();
  }
}

bool OrderedChecks::run_check(std::size_t index, std::size_t worker) const {
  try {
    return check_(index, worker);
  } catch (...) {
    return false;
  }
}

std::size_t checking_threads(std::size_t files) {
  return std::min({platform::usable_processors(), kMostCheckingThreads, files});
}

}  // namespace launcher
