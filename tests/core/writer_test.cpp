/*
 * Holds the JSON writer to exact texts for floats, escaped strings and indented nesting, and reads
 * floats back to show that their short form loses nothing.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "core/json/writer.hpp"

namespace launcher::json {
namespace {

TEST(FloatText, IsTheShortestFormThatReadsBack) {
  const struct {
    float value;
    // Whole values keep a fraction digit, as in 100.0, and infinity becomes null because JSON has
    // no number for it.
    const char* text;
  } cases[] = {{0.0f, "0.0"},          {100.0f, "100.0"},    {0.5f, "0.5"},
               {33.333332f, "33.333332"}, {0.1f, "0.1"},     {1e20f, "1.0e20"},
               {1.5e-7f, "1.5e-7"},    {std::numeric_limits<float>::infinity(), "null"}};
  for (const auto& c : cases) EXPECT_EQ(float_text(c.value), c.text) << c.value;
}

TEST(FloatText, ReadsBackAsTheSameFloat) {
  for (float v : {1.0f / 3.0f, 2.0f / 7.0f, 99.99999f, 12345.678f, 3.4028235e38f}) {
    EXPECT_EQ(std::strtof(float_text(v).c_str(), nullptr), v);
  }
}

TEST(Escaping, UsesOnlyTheStandardEscapes) {
  std::string out;
  // Thirteen bytes go in. Control characters below 0x20 are escaped, while the slash, 0x7f and the
  // two-byte UTF-8 letter pass through unchanged.
  append_escaped(out, std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f\xC3\xA9", 13));
  EXPECT_EQ(out, "\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9");
}

TEST(PrettyWriter, IndentsByTwoAndKeepsEmptyListsOnOneLine) {
  Writer writer(Writer::Style::Pretty);
  writer.begin_object().key("a").string("x").key("list").begin_array().begin_object()
      .key("n").number(std::uint64_t{1}).end_object().end_array()
      .key("empty").begin_array().end_array().end_object();
  EXPECT_EQ(writer.text(),
            "{\n  \"a\": \"x\",\n  \"list\": [\n    {\n      \"n\": 1\n    }\n  ],\n  \"empty\": []\n}");
}

}  // namespace
}  // namespace launcher::json
