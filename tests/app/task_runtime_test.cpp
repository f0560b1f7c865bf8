#include "app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace launcher::app {
namespace {

using namespace std::chrono_literals;

// Tasks that block until the test lets them go, as commands waiting on a server or a game do.
class BlockingTasks {
 public:
  void spawn(TaskRuntime& runtime, int count) {
    for (int i = 0; i < count; ++i) {
      runtime.spawn([this] {
        ++started_;
        released_.wait();
        ++finished_;
      });
    }
  }
  void release() { release_.set_value(); }
  // Waits (a while at most) until `count` have started.
  bool started_at_least(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (started_ < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return started_ >= count;
  }
  bool finished_all(int count) const {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (finished_ < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    return finished_ == count;
  }
  int started() const { return started_; }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<int> started_ = 0;
  std::atomic<int> finished_ = 0;
};

// The system's threads, but only the first `allowed` of them; the rest are refused as
// pthread_create refuses them (EAGAIN).
ThreadStarter starter_allowing(std::shared_ptr<std::atomic<int>> allowed) {
  return [allowed](std::function<void()> body) {
    if (allowed->fetch_sub(1) <= 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::thread(std::move(body));
  };
}

bool ran_soon(TaskRuntime& runtime, TaskRuntime::Lane lane) {
  auto ran = std::make_shared<std::promise<void>>();
  auto done = ran->get_future();
  runtime.spawn([ran] { ran->set_value(); }, lane);
  return done.wait_for(10s) == std::future_status::ready;
}

TEST(TaskRuntime, ATaskNeverWaitsForBusyOnesWhileSpareThreadsRemain) {
  for (const unsigned base : {1u, 2u}) {
    BlockingTasks tasks;
    TaskRuntime runtime({.workers = base, .spare_idle_time = 50ms});
    tasks.spawn(runtime, 5);
    EXPECT_TRUE(tasks.started_at_least(5)) << "base " << base;
    EXPECT_GE(runtime.threads(), 5u);
    tasks.release();
  }
}

TEST(TaskRuntime, TasksBeyondTheCeilingWaitForAFreeThread) {
  BlockingTasks tasks;
  TaskRuntime runtime({.workers = 2, .most_spare = 3});
  tasks.spawn(runtime, 40);
  ASSERT_TRUE(tasks.started_at_least(5));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(tasks.started(), 5);
  EXPECT_EQ(runtime.threads(), 2u + 3u + 1u);  // base, spare, the instant lane's
  tasks.release();
  EXPECT_TRUE(tasks.finished_all(40));
}

TEST(TaskRuntime, AnInstantTaskRunsAtOnceWhileEveryOtherThreadIsBusy) {
  BlockingTasks tasks;
  TaskRuntime runtime({.workers = 1, .most_spare = 1});
  tasks.spawn(runtime, 10);
  ASSERT_TRUE(tasks.started_at_least(2));
  EXPECT_TRUE(ran_soon(runtime, TaskRuntime::Lane::Instant));
  EXPECT_EQ(tasks.started(), 2);
  tasks.release();
  EXPECT_TRUE(tasks.finished_all(10));
}

TEST(TaskRuntime, AThreadTheSystemRefusesLeavesItsTaskQueued) {
  // Two base threads and the instant lane's start; every later thread is refused.
  auto allowed = std::make_shared<std::atomic<int>>(3);
  BlockingTasks tasks;
  TaskRuntime runtime({.workers = 2, .start_thread = starter_allowing(allowed)});
  tasks.spawn(runtime, 6);
  ASSERT_TRUE(tasks.started_at_least(2));
  EXPECT_EQ(runtime.threads(), 3u);
  EXPECT_TRUE(ran_soon(runtime, TaskRuntime::Lane::Instant));
  tasks.release();
  EXPECT_TRUE(tasks.finished_all(6));
  EXPECT_TRUE(ran_soon(runtime, TaskRuntime::Lane::General));
}

TEST(TaskRuntime, BaseThreadsRefusedAtTheStartAreStartedWhenTasksNeedThem) {
  auto allowed = std::make_shared<std::atomic<int>>(1);
  BlockingTasks tasks;
  TaskRuntime runtime({.workers = 3, .start_thread = starter_allowing(allowed)});
  EXPECT_EQ(runtime.threads(), 1u);
  // Without its own thread the instant lane is served by the general one.
  EXPECT_TRUE(ran_soon(runtime, TaskRuntime::Lane::Instant));
  allowed->store(100);
  tasks.spawn(runtime, 4);
  EXPECT_TRUE(tasks.started_at_least(4));
  tasks.release();
  EXPECT_TRUE(tasks.finished_all(4));
}

TEST(TaskRuntime, WithoutASingleThreadThePoolDoesNotStart) {
  auto allowed = std::make_shared<std::atomic<int>>(0);
  EXPECT_THROW(TaskRuntime({.workers = 2, .start_thread = starter_allowing(allowed)}),
               std::system_error);
}

TEST(TaskRuntime, ATaskThatThrowsEndsOnlyItself) {
  TaskRuntime runtime({.workers = 1});
  runtime.spawn([] { throw std::runtime_error("fault"); });
  runtime.spawn([] { throw std::bad_alloc(); }, TaskRuntime::Lane::Instant);
  EXPECT_TRUE(ran_soon(runtime, TaskRuntime::Lane::General));
  EXPECT_TRUE(ran_soon(runtime, TaskRuntime::Lane::Instant));
}

TEST(TaskRuntime, SpareThreadsLeaveWhenIdleAndTheBaseStays) {
  BlockingTasks tasks;
  TaskRuntime runtime({.workers = 2, .spare_idle_time = 20ms});
  tasks.spawn(runtime, 6);
  ASSERT_TRUE(tasks.started_at_least(6));
  tasks.release();
  ASSERT_TRUE(tasks.finished_all(6));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (runtime.threads() > 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(runtime.threads(), 3u);  // the base and the instant lane's thread
  // Leavers are joined as new work arrives; the pool still serves it.
  EXPECT_TRUE(ran_soon(runtime, TaskRuntime::Lane::General));
}

TEST(TaskRuntime, EndingRunsWhatIsQueued) {
  std::atomic<int> ran = 0;
  {
    TaskRuntime runtime({.workers = 1});
    for (int i = 0; i < 20; ++i) runtime.spawn([&ran] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 20);
}

// The pool ends while spare threads have just left and a task still runs that hands over one more:
// that one still runs, and nothing touches a thread that has gone.
TEST(TaskRuntime, ATaskThatSpawnsWhileThePoolEndsIsRun) {
  std::promise<void> open;
  const std::shared_future<void> opened = open.get_future().share();
  std::atomic<bool> child_ran = false;
  std::thread opener;
  {
    BlockingTasks spares;
    TaskRuntime runtime({.workers = 1, .spare_idle_time = 1ms});
    runtime.spawn([&] {
      opened.wait();
      runtime.spawn([&] { child_ran = true; });
    });
    spares.spawn(runtime, 2);
    EXPECT_TRUE(spares.started_at_least(2));
    spares.release();
    EXPECT_TRUE(spares.finished_all(2));
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (runtime.threads() > 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);  // until only the base and the instant lane's are left
    }
    opener = std::thread([&open] {
      std::this_thread::sleep_for(100ms);
      open.set_value();
    });
  }
  opener.join();
  EXPECT_TRUE(child_ran);
}

}  // namespace
}  // namespace launcher::app
