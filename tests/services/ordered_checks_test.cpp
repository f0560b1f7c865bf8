/*
 * Exercises OrderedChecks, which runs a yes-or-no check for each index of a list on several
 * threads while the caller collects the results by index through verdict. The checks are lambdas
 * that note in captured counters what ran, when and on which thread. Those counters are declared
 * before the OrderedChecks object, so they outlive the threads that write to them.
 */
#include "services/ordered_checks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/processors.hpp"

namespace launcher {
namespace {

using namespace std::chrono_literals;

TEST(OrderedChecks, VerdictsFollowTheListWhileLaterItemsEndFirst) {
  constexpr std::size_t kCount = 40;
  std::atomic<std::size_t> ended{0};
  OrderedChecks checks(kCount, 4, [&](std::size_t index, std::size_t) {
    // The first item holds on until the other threads have got through a few of theirs.
    if (index == 0) {
      // The time limit turns a hang into a failure: if no other item ran meanwhile, ended would
      // stay at 0 and the wait would not end by itself.
      const auto give_up = std::chrono::steady_clock::now() + 10s;
      while (ended.load() < 6 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
      }
    }
    ++ended;
    return index % 3 != 0;
  });
  ASSERT_EQ(checks.threads(), 4u);

  // Fetched before the counter is read, because verdict(0) returns once item 0 has ended, and that
  // is after its wait.
  const bool first = checks.verdict(0);
  EXPECT_GE(ended.load(), 6u) << "the other items waited for the first one";
  EXPECT_FALSE(first);
  for (std::size_t index = 1; index < kCount; ++index) {
    EXPECT_EQ(checks.verdict(index), index % 3 != 0) << index;
  }
}

TEST(OrderedChecks, RunsEachItemOnceAndNeverMoreAtOnceThanItsThreads) {
  for (const std::size_t threads : {2u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    constexpr std::size_t kCount = 300;
    std::vector<std::atomic<int>> runs(kCount);
    std::atomic<std::size_t> running{0};
    std::atomic<std::size_t> most_at_once{0};
    {
      OrderedChecks checks(kCount, threads, [&](std::size_t index, std::size_t) {
        const std::size_t now = ++running;
        // Raises the maximum without a lock. A failed exchange loads the current maximum into
        // seen; after a successful one seen is still old, so one more exchange fails, loads the
        // new value and ends the loop.
        for (std::size_t seen = most_at_once.load(); now > seen;) {
          most_at_once.compare_exchange_weak(seen, now);
        }
        std::this_thread::sleep_for(50us);
        ++runs[index];
        --running;
        return true;
      });
      for (std::size_t index = 0; index < kCount; ++index) ASSERT_TRUE(checks.verdict(index));
    }
    // Read after the inner block has destroyed the object, so no check can still change the
    // counters.
    EXPECT_LE(most_at_once.load(), threads);
    for (std::size_t index = 0; index < kCount; ++index) EXPECT_EQ(runs[index].load(), 1) << index;
  }
}

TEST(OrderedChecks, OneThreadChecksOnTheCallersThreadWhenAsked) {
  const auto caller = std::this_thread::get_id();
  std::vector<std::size_t> order;
  // A plain vector is enough here because the check runs on the caller's thread.
  OrderedChecks checks(3, 1, [&](std::size_t index, std::size_t) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(index);
    return index != 1;
  });
  // Asking for one thread starts none, and nothing is checked until a verdict is asked for.
  EXPECT_EQ(checks.threads(), 0u);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(checks.verdict(0));
  EXPECT_FALSE(checks.verdict(1));
  EXPECT_TRUE(checks.verdict(2));
  EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2}));
}

TEST(OrderedChecks, AThrowingCheckFailsAndLeavingEarlyStopsTheRest) {
  std::atomic<std::size_t> started{0};
  {
    OrderedChecks checks(100000, 4, [&](std::size_t index, std::size_t) -> bool {
      ++started;
      // The exception must end as a false verdict; leaving a thread's function would terminate the
      // process.
      if (index == 1) throw std::runtime_error("unreadable");
      std::this_thread::sleep_for(100us);
      return true;
    });
    EXPECT_TRUE(checks.verdict(0));
    EXPECT_FALSE(checks.verdict(1));
  }
  const std::size_t after_leaving = started.load();
  EXPECT_LT(after_leaving, 100000u);
  // Long enough for dozens of 100us checks, so a thread still at work would move the counter.
  std::this_thread::sleep_for(5ms);
  EXPECT_EQ(started.load(), after_leaving) << "no check runs once the object is gone";
}

TEST(CheckingThreads, NoMoreThanTheFilesOrTheProcessors) {
  EXPECT_EQ(checking_threads(0), 0u);
  EXPECT_EQ(checking_threads(1), 1u);
  EXPECT_GE(checking_threads(1000), 1u);
  EXPECT_LE(checking_threads(1000), platform::usable_processors());
}

}  // namespace
}  // namespace launcher
