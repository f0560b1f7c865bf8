/*
 * Checks the JSON reader and writer of AuthResponse against exact text. Texts that must fail go
 * through json::decode_text, and the message has to match word for word, position included. The
 * writer test decodes a text that reads, then compares what json::to_json makes of it.
 */
#include "core/records/auth_response.hpp"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

TEST(AuthResponseReader, NamesWhatIsWrong) {
  // The column is where the faulty value or record ends: 17 is the closing bracket of the
  // four-element array. A first role of null still counts as seen, so the second is a duplicate.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"(["m","p","u","t"])",
       "invalid length 4, expected struct AuthResponse with 6 elements at line 1 column 17"},
      {R"(["m","p","u","t","s","r","x"])",
       "invalid length 7, expected struct AuthResponse with 6 elements at line 1 column 29"},
      {"5", "invalid type: integer `5`, expected struct AuthResponse at line 1 column 1"},
      {R"({"message":"m","playerId":1,"username":"u","token":"t"})",
       "invalid type: integer `1`, expected a string at line 1 column 28"},
      {R"({"message":"m","playerId":"p","username":"u"})",
       "missing field `token` at line 1 column 45"},
      {R"({"role":null,"message":"m","playerId":"p","username":"u","token":"t","role":"r"})",
       "duplicate field `role` at line 1 column 79"},
      {R"({"message":"m","playerId":"p","username":"u","token":null})",
       "invalid type: null, expected a string at line 1 column 57"},
  };
  for (const auto& c : cases) {
    auto read = json::decode_text<AuthResponse>(c.text);
    ASSERT_FALSE(read.has_value()) << c.text;
    EXPECT_EQ(read.error().message, c.error) << c.text;
  }
}

// Five elements are enough for the array form, though four are refused above. The absent sixth
// reads as null, and null members are still written.
TEST(AuthResponseWriter, WritesAllSixKeysCompactly) {
  auto read = json::decode_text<AuthResponse>(R"(["m","p","u","t",null])");
  ASSERT_TRUE(read.has_value()) << read.error().message;
  EXPECT_EQ(json::to_json(*read), R"({"message":"m","playerId":"p","username":"u","token":"t",)"
                                  R"("selectedSkinName":null,"role":null})");
}

}  // namespace
}  // namespace launcher
