/*
 * Checks that a CallAnswer gives its resolver exactly one reply, whatever happens to the call. A
 * recording resolver notes each reply in a Recorded that the test owns, so the replies can be read
 * after the CallAnswer and its resolver are gone. The cases cover thrown exceptions, repeated
 * answers and a call that is never answered.
 */
#include "app/call_answer.hpp"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace launcher::app {
namespace {

struct Recorded {
  std::vector<std::string> answers;  // "ok REPLY" or "err TEXT", in order
};

// Holds only a reference, so the Recorded must be declared before the CallAnswer and outlive it.
class RecordingResolver final : public framework::Resolver {
 public:
  explicit RecordingResolver(Recorded& recorded) : recorded_(recorded) {}
  void resolve(std::string reply_json) override { recorded_.answers.push_back("ok " + reply_json); }
  void reject(std::string error_text) override { recorded_.answers.push_back("err " + error_text); }

 private:
  Recorded& recorded_;
};

constexpr std::string_view kPrefix = "Install/update failed: ";

std::unique_ptr<framework::Resolver> resolver(Recorded& recorded) {
  return std::make_unique<RecordingResolver>(recorded);
}

TEST(CallAnswer, WhatATaskThrowsIsItsAnswerBehindItsPrefix) {
  // Exception pointers let one table hold unrelated types, including an int that has no message of
  // its own and gets a fixed text.
  const struct {
    std::exception_ptr thrown;
    std::string text;
  } cases[] = {
      {std::make_exception_ptr(std::bad_alloc()), "not enough memory"},
      {std::make_exception_ptr(
           std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again))),
       "Resource temporarily unavailable (os error 11)"},
      {std::make_exception_ptr(std::runtime_error("parser fault")), "parser fault"},
      {std::make_exception_ptr(42), "unexpected failure"},
  };
  for (const auto& c : cases) {
    Recorded recorded;
    // The temporary is destroyed at the end of this statement, so an extra reply from its
    // destructor would show in the comparison below.
    CallAnswer(resolver(recorded), kPrefix).fail(c.thrown);
    EXPECT_EQ(recorded.answers, std::vector<std::string>{"err " + std::string(kPrefix) + c.text});
  }
}

TEST(CallAnswer, AnswersExactlyOnceWhateverComesAfter) {
  Recorded recorded;
  {
    // The inner scope makes the destructor run before the check, which puts it among the later
    // attempts that must add nothing.
    CallAnswer call(resolver(recorded), kPrefix);
    call.answer(std::string("null"));
    call.fail(std::make_exception_ptr(std::bad_alloc()));
    call.answer(std::unexpected(std::string("late")));
  }
  EXPECT_EQ(recorded.answers, std::vector<std::string>{"ok null"});
}

// A reply handed to a thread that could not finish it still answers the call when it goes.
TEST(CallAnswer, ACallLeftOpenIsAnsweredWhenItGoes) {
  Recorded recorded;
  { CallAnswer call(resolver(recorded), kPrefix); }
  // Comparing the whole list checks the number of replies as well as the text.
  EXPECT_EQ(recorded.answers, std::vector<std::string>{"err " + std::string(kPrefix) +
                                                       "the command ended without an answer"});
}

}  // namespace
}  // namespace launcher::app
