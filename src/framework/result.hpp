#pragma once
// Failures travel as values, in the shell as in every layer above it (core/result.hpp names this
// same type for them), so that the shell depends on nothing above it.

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
