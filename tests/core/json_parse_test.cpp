/*
 * Runs JSON texts through parse and compares a single string for each: the compact dump of the
 * value, or the message of the error. Two tables, one of texts that read and one of texts that
 * fail, feed the same test body. A separate test sets the limit on how deep brackets may nest.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/json/value.hpp"

namespace launcher::json {
namespace {

struct ParseCase {
  std::string text;
  std::string outcome;  // the compact form of what was read, or the error text
};

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, ReadsStrictJsonOnly) {
  const auto value = parse(GetParam().text);
  // Taking the dump or the message, whichever exists, keeps error() from being called on a
  // success. A text that reads where an error is expected fails with its dump shown.
  EXPECT_EQ(value ? dump(*value) : value.error().message, GetParam().outcome) << GetParam().text;
}

// Keys keep the order of the text, b before a, and the integer -0 comes out as 0. The escaped
// surrogates d83d and de00 join into U+1F600, the bytes F0 9F 98 80. An escaped slash is written
// back plain, and so is 0x7F.
INSTANTIATE_TEST_SUITE_P(
    Values, Parse,
    ::testing::Values(ParseCase{R"({"b":[true,false,null],"a":{},"a":[]})",
                                R"({"b":[true,false,null],"a":{},"a":[]})"},
                      ParseCase{"[0,-0,18446744073709551615,-9223372036854775808]",
                                "[0,0,18446744073709551615,-9223372036854775808]"},
                      // Either side of the 32 bits that a value keeps in its node.
                      ParseCase{"[4294967295,4294967296,-2147483648,-2147483649,-1]",
                                "[4294967295,4294967296,-2147483648,-2147483649,-1]"},
                      // Beyond the integer types a number keeps its text as a floating-point value.
                      ParseCase{"[18446744073709551616,-9223372036854775809,1.50,-2E-3,1e-400]",
                                "[18446744073709551616,-9223372036854775809,1.50,-2E-3,1e-400]"},
                      ParseCase{R"(["\u00e9\ud83d\ude00\"\\\/\b\f\n\r\t\u0000"])",
                                "[\"\xC3\xA9\xF0\x9F\x98\x80\\\"\\\\/\\b\\f\\n\\r\\t\\u0000\"]"},
                      ParseCase{"\"\xE2\x82\xAC\x7F\"", "\"\xE2\x82\xAC\x7F\""}));

// Columns count bytes from 1, and a newline sets them back to 0. The bytes ED A0 would begin an
// encoded surrogate, so the second of them fails, at column 4. 1e400 is too large for a double and
// is refused, while 1e-400 above is only too small and reads.
INSTANTIATE_TEST_SUITE_P(
    Errors, Parse,
    ::testing::Values(ParseCase{"[1,2", "EOF while parsing a value at line 1 column 4"},
                      ParseCase{"{\"a\":\n\"b", "EOF while parsing a value at line 2 column 2"},
                      ParseCase{"[1] 2", "trailing characters at line 1 column 5"},
                      ParseCase{"{} x", "trailing characters at line 1 column 4"},
                      ParseCase{"[01]", "invalid JSON at line 1 column 3"},
                      ParseCase{"[1,]", "invalid JSON at line 1 column 4"},
                      ParseCase{"[1 true]", "invalid JSON at line 1 column 7"},
                      ParseCase{"{\"a\" 1}", "invalid JSON at line 1 column 6"},
                      ParseCase{"[1e400]", "invalid JSON at line 1 column 6"},
                      ParseCase{"[.5]", "invalid JSON at line 1 column 2"},
                      ParseCase{"[tru]", "invalid JSON at line 1 column 5"},
                      ParseCase{"[\"a\tb\"]", "invalid JSON at line 1 column 4"},
                      ParseCase{R"(["\x"])", "invalid JSON at line 1 column 4"},
                      ParseCase{R"(["\ud800"])", "invalid JSON at line 1 column 9"},
                      ParseCase{R"(["\ud800\u0041"])", "invalid JSON at line 1 column 14"},
                      ParseCase{R"(["\udc00"])", "invalid JSON at line 1 column 8"},
                      ParseCase{"[\"\xC0\xAF\"]", "invalid JSON at line 1 column 3"},
                      ParseCase{"[\"\xED\xA0\x80\"]", "invalid JSON at line 1 column 4"},
                      ParseCase{"[\"\xF4\x90\x80\x80\"]", "invalid JSON at line 1 column 4"},
                      ParseCase{"\f[]", "invalid JSON at line 1 column 1"},
                      ParseCase{"\xEF\xBB\xBF[]", "expected value at line 1 column 1"},
                      ParseCase{" \xEF\xBB\xBF[]", "invalid JSON at line 1 column 2"},
                      ParseCase{" \r\n", "EOF while parsing a value at line 2 column 0"}));

// The limit is 128 open brackets: the 129th is refused where it stands, so the message names the
// limit and not the missing close.
TEST(Parse, RefusesNestingDeeperThanAnyRecordNeeds) {
  const std::string deep(200000, '[');
  const auto value = parse(deep);
  ASSERT_FALSE(value.has_value());
  EXPECT_EQ(value.error().message, "recursion limit exceeded at line 1 column 129");
  EXPECT_TRUE(parse(std::string(128, '[') + std::string(128, ']')).has_value());
}

}  // namespace
}  // namespace launcher::json
