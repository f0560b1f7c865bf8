/*
 * Pins two texts built from a number: the HTTP status text, where a code without a known reason
 * keeps its number beside a fixed placeholder, and the system error message, which ends with its
 * number in brackets.
 */
#include <gtest/gtest.h>

#include "core/http/status_text.hpp"
#include "core/os_error.hpp"

namespace launcher {
namespace {

TEST(StatusText, NamesTheStandardReasonOrSaysItIsUnknown) {
  EXPECT_EQ(http::status_text(404), "404 Not Found");
  EXPECT_EQ(http::status_text(500), "500 Internal Server Error");
  EXPECT_EQ(http::status_text(502), "502 Bad Gateway");
  EXPECT_EQ(http::status_text(418), "418 I'm a teapot");
  EXPECT_EQ(http::status_text(499), "499 <unknown status code>");
  EXPECT_EQ(http::status_text(299), "299 <unknown status code>");
}

TEST(OsErrorText, IsTheMessageWithItsNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(13), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace launcher
