// The low-speed window counts the bytes of the last window, whatever their rhythm.

#include "framework/curl_limits.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace framework::net {
namespace {

using std::chrono::seconds;

struct Rhythm {
  const char* name;
  std::function<std::uint64_t(int)> bytes_in_second;  // what arrives during second `s`
  std::optional<int> ends_at;                         // the second the window ends it; none: never
};

TEST(LowSpeedWindow, EndsATransferWhoseLastMinuteBroughtFewerThan1024Bytes) {
  const Rhythm rhythms[] = {
      // 17 bytes a second is 1,020 a minute: a rate of 1,024 / 60 rounded down let it run for ever.
      {"17 bytes a second", [](int) { return 17; }, 60},
      {"18 bytes a second", [](int) { return 18; }, std::nullopt},
      // A speed averaged over a few seconds stays high after each burst.
      {"100 bytes every 30 seconds", [](int s) { return s % 30 == 0 ? 100 : 0; }, 60},
      {"1,024 bytes every 60 seconds", [](int s) { return s % 60 == 0 ? 1024 : 0; }, std::nullopt},
      {"1,024 bytes every 61 seconds", [](int s) { return s % 61 == 0 ? 1024 : 0; }, 60},
      {"nothing at all", [](int) { return 0; }, 60},
  };
  const auto start = LowSpeedWindow::Clock::time_point{} + seconds(1000);
  for (const Rhythm& rhythm : rhythms) {
    LowSpeedWindow window(seconds(60));
    std::uint64_t moved = 0;
    std::optional<int> ended;
    for (int s = 0; s <= 240 && !ended; ++s) {
      moved += rhythm.bytes_in_second(s);
      if (window.too_slow(start + seconds(s), moved)) ended = s;
    }
    EXPECT_EQ(ended, rhythm.ends_at) << rhythm.name;
  }
}

}  // namespace
}  // namespace framework::net
