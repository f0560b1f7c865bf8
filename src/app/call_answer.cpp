#include "app/call_answer.hpp"

#include <string>

#include "core/thrown_error.hpp"

namespace launcher::app {

CallAnswer::~CallAnswer() { reject("the command ended without an answer"); }

void CallAnswer::answer(commands::Answer answer) noexcept {
  if (answered_.exchange(true)) return;
  try {
    if (answer) {
      resolver_->resolve(std::move(*answer));
    } else {
      resolver_->reject(std::move(answer.error()));
    }
  } catch (...) {
    // The shell could not take the answer; there is nobody left to tell.
  }
}

void CallAnswer::fail(std::exception_ptr thrown) noexcept {
  if (answered_.load()) return;
  try {
    reject(thrown_error(thrown).message);
  } catch (...) {
    reject("not enough memory");
  }
}

void CallAnswer::reject(std::string_view inner) noexcept {
  if (answered_.exchange(true)) return;
  try {
    resolver_->reject(std::string(failure_prefix_) + std::string(inner));
  } catch (...) {
    // As for `answer`.
  }
}

}  // namespace launcher::app
