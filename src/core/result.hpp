#pragma once
// Failures travel as values: every layer returns Result<T>, whose error carries the display text
// that a command finally puts behind its prefix.

#include <expected>
#include <string>
#include <utility>

namespace launcher {

struct Error {
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace launcher
