/*
 * Counts the processors this process may run on, by its affinity mask, else by the hardware's
 * count, and gives at least 1.
 */
#include "platform/processors.hpp"

#include <sched.h>

#include <thread>

namespace launcher::platform {

std::size_t usable_processors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    if (const int count = CPU_COUNT(&allowed); count > 0) return static_cast<std::size_t>(count);
  }
  const unsigned reported = std::thread::hardware_concurrency();
  return reported > 0 ? reported : 1;
}

}  // namespace launcher::platform
