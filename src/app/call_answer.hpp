#pragma once
// The edge of a command's task, where every failure stops: one call from the page is answered
// exactly once, whichever thread finishes it. Whatever the task throws, and a reply that is
// released without having answered (a thread that could not finish it), answers with the
// command's own prefix; once answered, later answers are dropped.

#include <atomic>
#include <exception>
#include <memory>
#include <string_view>

#include "commands/answer.hpp"
#include "framework/invocation.hpp"

namespace launcher::app {

class CallAnswer {
 public:
  CallAnswer(std::unique_ptr<framework::Resolver> resolver, std::string_view failure_prefix)
      : resolver_(std::move(resolver)), failure_prefix_(failure_prefix) {}
  ~CallAnswer();  // answers a call still open
  CallAnswer(const CallAnswer&) = delete;
  CallAnswer& operator=(const CallAnswer&) = delete;

  void answer(commands::Answer answer) noexcept;
  // The command's prefix, then the text of what was thrown.
  void fail(std::exception_ptr thrown) noexcept;

 private:
  void reject(std::string_view inner) noexcept;

  std::unique_ptr<framework::Resolver> resolver_;
  std::string_view failure_prefix_;
  std::atomic<bool> answered_ = false;
};

}  // namespace launcher::app
