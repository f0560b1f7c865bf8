#pragma once
// The shell's failures travel as values, like the rest of the program's; the shell keeps its own
// copy of the type so that it depends on nothing above it.

#include <expected>
#include <string>
#include <utility>

namespace framework {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace framework
