#pragma once
#include "commands/answer.hpp"

namespace launcher::commands {

// Until its service lands, a command answers a plain error instead of nothing.
inline Answer not_built(std::string_view prefix) {
  return failed(prefix, Error{"this command is not built yet"});
}

}  // namespace launcher::commands
