#pragma once

#include <cstddef>

namespace launcher::platform {

// The logical processors this process may run on (at least 1): a process confined to a few
// processors gets no more work threads than it can use.
std::size_t usable_processors();

}  // namespace launcher::platform
