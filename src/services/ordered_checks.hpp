#pragma once
// Tests the items of a list on a few threads while the caller takes the verdicts one by one in
// list order, so whatever the caller reports between verdicts comes out as if it had tested them
// itself, one after the other.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace launcher {

class OrderedChecks {
 public:
  using Check = std::function<bool(std::size_t index, std::size_t worker)>;

  // `check(index, worker)` runs once for every index below `count`, on at most `threads` threads
  // at a time; `worker` (below `threads`, 0 without threads) tells which thread runs it, for state
  // that each thread keeps to itself. With fewer than two threads (or when none can be started)
  // no thread is made and each check runs in `verdict`. A check that throws counts as failed.
  OrderedChecks(std::size_t count, std::size_t threads, Check check);
  // Starts no further check and waits for the running ones.
  ~OrderedChecks();
  OrderedChecks(const OrderedChecks&) = delete;
  OrderedChecks& operator=(const OrderedChecks&) = delete;

  // Whether item `index` passed, waiting for its check when it has not ended yet. Each index is
  // asked for once, in increasing order.
  bool verdict(std::size_t index);

  std::size_t threads() const { return workers_.size(); }

 private:
  enum State : int { kPending, kPassed, kFailed };

  void work(std::size_t worker);
  bool run_check(std::size_t index, std::size_t worker) const;

  std::size_t count_;
  Check check_;
  std::atomic<std::size_t> next_{0};
  std::unique_ptr<std::atomic<int>[]> states_;
  std::vector<std::thread> workers_;
};

// The threads for checking `files` files: one per usable logical processor, no more than the
// files, and no more than a disk serves well at once.
std::size_t checking_threads(std::size_t files);

}  // namespace launcher
