#include "app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

namespace launcher::app {
namespace {

using namespace std::chrono_literals;

// Tasks that block until the test lets them go, as commands waiting on a server or a game do.
TEST(TaskRuntime, ATaskNeverWaitsForBusyOnesWhateverTheBase) {
  for (const unsigned base : {1u, 2u}) {
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::vector<std::future<void>> started;
    TaskRuntime runtime(base, 50ms);
    for (int i = 0; i < 5; ++i) {
      auto begun = std::make_shared<std::promise<void>>();
      started.push_back(begun->get_future());
      runtime.spawn([begun, released] {
        begun->set_value();
        released.wait();
      });
    }
    for (auto& task : started) {
      ASSERT_EQ(task.wait_for(10s), std::future_status::ready) << "base " << base;
    }
    EXPECT_GE(runtime.threads(), 5u);
    release.set_value();
  }
}

TEST(TaskRuntime, SpareThreadsLeaveWhenIdleAndTheBaseStays) {
  TaskRuntime runtime(2, 20ms);
  std::promise<void> release;
  const std::shared_future<void> released = release.get_future().share();
  std::vector<std::future<void>> done;
  for (int i = 0; i < 6; ++i) {
    auto finished = std::make_shared<std::promise<void>>();
    done.push_back(finished->get_future());
    runtime.spawn([finished, released] {
      released.wait();
      finished->set_value();
    });
  }
  release.set_value();
  for (auto& task : done) ASSERT_EQ(task.wait_for(10s), std::future_status::ready);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (runtime.threads() > 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(runtime.threads(), 2u);
  // Leavers are joined as new work arrives; the pool still serves it.
  std::promise<void> ran;
  runtime.spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
}

TEST(TaskRuntime, EndingRunsWhatIsQueued) {
  std::atomic<int> ran = 0;
  {
    TaskRuntime runtime(1);
    for (int i = 0; i < 20; ++i) runtime.spawn([&ran] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 20);
}

}  // namespace
}  // namespace launcher::app
