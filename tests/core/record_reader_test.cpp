/*
 * Checks the general rules for reading records from JSON, using GameVersion and its packages as
 * the example. Most cases are rows of one table: json::decode_text reads the text, and the row
 * says whether it succeeds or which message, with line and column, it must give. A further test
 * calls json::read directly with a local record type, to see how a list behaves when its first
 * item is bad. The last one writes a decoded GameVersion back.
 */
#include "core/json/record_reader.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/records/catalogue.hpp"

namespace launcher {
namespace {

struct ReaderCase {
  // Also becomes part of the test's name through the lambda at the end of the table, so it must be
  // unique and hold only letters, digits and underscores.
  const char* name;
  std::string text;
  std::string error;  // empty: reads
  // GoogleTest finds this through the argument's type and shows the name. Without it, a failing
  // case would be printed as the raw bytes of the struct.
  friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
};

// A complete package with all four keys. Only build_type, version and manifestUrl are required: a
// missing size reads as 0.
constexpr char kPackage[] = R"({"build_type":"core","version":"1","size":5,"manifestUrl":"u"})";

// Adds just the braces, so a column in an expected message is the place within members plus one.
std::string catalogue(const std::string& members) { return "{" + members + "}"; }

class GameVersionReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(GameVersionReader, FollowsTheRecordRules) {
  const ReaderCase& c = GetParam();
  auto result = json::decode_text<GameVersion>(c.text);
  if (c.error.empty()) {
    // The message is evaluated only if the check fails, so error() is not called on a successful
    // result.
    EXPECT_TRUE(result.has_value()) << result.error().message;
  } else {
    // ASSERT and not EXPECT, because the next line calls error(), which needs a failed result.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, c.error);
  }
}

// Placed after the members under test in most rows, so its length does not shift their columns. In
// duplicate_known_key the brace and the first two members with their commas take 32 bytes, and the
// repeated version takes 13 more, which gives column 45.
const std::string kPackages = std::string(R"("packages":[)") + kPackage + "]";

// A number is placed at the byte after it, where its end is known: the sizes start at column 84,
// so -1 gives 86 and 1.5 gives 87. Other values are placed at their last byte. When several things
// are wrong, the order of checks shows: [1,2] fails for its length before its first item is found
// to be no string, and a repeated packages key is a duplicate before its object is found to be no
// list. A missing key is named in declaration order, passing over those with defaults, so
// manifestUrl is reported and size is not.
INSTANTIATE_TEST_SUITE_P(
    Rules, GameVersionReader,
    ::testing::Values(
        ReaderCase{"complete",
                   catalogue(R"("version":"1","available":true,"objectsBaseUrl":"b",)" + kPackages),
                   ""},
        ReaderCase{
            "keys_in_any_order_and_unknown_keys_skipped",
            catalogue(kPackages +
                      R"(,"release":{"notes":[1,2,{"a":null}]},"available":false,"version":"1")"),
            ""},
        ReaderCase{"defaulted_base_url",
                   catalogue(R"("version":"1","available":true,)" + kPackages), ""},
        ReaderCase{"first_missing_in_declaration_order", catalogue(R"("version":"1")"),
                   "missing field `available` at line 1 column 15"},
        ReaderCase{"duplicate_known_key",
                   catalogue(R"("version":"1","available":true,"version":"2",)" + kPackages),
                   "duplicate field `version` at line 1 column 45"},
        ReaderCase{"duplicate_unknown_key_is_fine",
                   catalogue(R"("x":1,"x":2,"version":"1","available":true,)" + kPackages), ""},
        ReaderCase{"text_for_boolean",
                   catalogue(R"("version":"1","available":"true",)" + kPackages),
                   "invalid type: string \"true\", expected a boolean at line 1 column 33"},
        ReaderCase{"null_is_no_text", catalogue(R"("version":null,"available":true,)" + kPackages),
                   "invalid type: null, expected a string at line 1 column 15"},
        ReaderCase{
            "null_defaulted_field_is_a_type_error",
            catalogue(R"("version":"1","available":true,"objectsBaseUrl":null,)" + kPackages),
            "invalid type: null, expected a string at line 1 column 53"},
        ReaderCase{
            "negative_size",
            catalogue(
                R"("version":"1","available":true,"packages":[{"build_type":"c","version":"1","size":-1,"manifestUrl":"u"}])"),
            "invalid value: integer `-1`, expected u64 at line 1 column 86"},
        ReaderCase{
            "fractional_size",
            catalogue(
                R"("version":"1","available":true,"packages":[{"build_type":"c","version":"1","size":1.5,"manifestUrl":"u"}])"),
            "invalid type: floating point `1.5`, expected u64 at line 1 column 87"},
        ReaderCase{
            "exponent_size",
            catalogue(
                R"("version":"1","available":true,"packages":[{"build_type":"c","version":"1","size":1e3,"manifestUrl":"u"}])"),
            "invalid type: floating point `1e3`, expected u64 at line 1 column 87"},
        ReaderCase{
            "size_above_u64",
            catalogue(
                R"("version":"1","available":true,"packages":[{"build_type":"c","version":"1","size":18446744073709551616,"manifestUrl":"u"}])"),
            "invalid type: floating point `18446744073709551616`, expected u64 at line 1 column "
            "104"},
        ReaderCase{
            "largest_u64_and_minus_zero",
            catalogue(
                R"("version":"1","available":true,"packages":[{"build_type":"c","version":"1","size":18446744073709551615,"manifestUrl":"u"},{"build_type":"c","version":"1","size":-0,"manifestUrl":"u"}])"),
            ""},
        ReaderCase{"packages_not_an_array",
                   catalogue(R"("version":"1","available":true,"packages":{})"),
                   "invalid type: map, expected a sequence at line 1 column 45"},
        ReaderCase{"array_form", R"(["1",true,"b",[["core","1",5,"u"]]])", ""},
        ReaderCase{
            "array_form_short", R"(["1",true,"b"])",
            "invalid length 3, expected struct GameVersion with 4 elements at line 1 column 14"},
        ReaderCase{
            "array_form_long", R"(["1",true,"b",[],5])",
            "invalid length 5, expected struct GameVersion with 4 elements at line 1 column 19"},
        ReaderCase{"neither_object_nor_array", "5",
                   "invalid type: integer `5`, expected struct GameVersion at line 1 column 1"},
        ReaderCase{"surrounding_white_space",
                   " \t\r\n" + catalogue(R"("version":"1","available":true,)" + kPackages) + "\n",
                   ""},
        ReaderCase{"trailing_text", "{\"version\":\"1\",\"available\":true,\"packages\":[]}\n x",
                   "trailing characters at line 2 column 2"},
        ReaderCase{"byte_order_mark",
                   "\xEF\xBB\xBF" + catalogue(R"("version":"1","available":true,)" + kPackages),
                   "expected value at line 1 column 1"},
        ReaderCase{"form_feed_is_no_white_space",
                   "\f" + catalogue(R"("version":"1","available":true,)" + kPackages),
                   "invalid JSON at line 1 column 1"},
        ReaderCase{"empty_body", "", "EOF while parsing a value at line 1 column 0"},
        // Positions are found by reading the text again: every kind of value before the one named
        // counts, wide numbers and escaped keys included, and a container is named at its close.
        ReaderCase{"position_after_values_of_every_kind",
                   "{\"x\":[18446744073709551615,-9223372036854775808,4294967296,1.5,{\"\\u00e9\":["
                   "null,true]}],\n"
                   "\"version\":\"1\",\n\"available\":true,\n\"packages\":[" +
                       std::string(kPackage) +
                       ",\n  {\"build_type\":7,\"version\":\"1\",\"manifestUrl\":\"u\"}]}",
                   "invalid type: integer `7`, expected a string at line 5 column 18"},
        ReaderCase{
            "position_of_a_short_array_form_record",
            "{\"version\":\"1\",\"available\":true,\n\"packages\":[" + std::string(kPackage) +
                ",\n [1,2]]}",
            "invalid length 2, expected struct PackageInfo with 4 elements at line 3 column 6"},
        ReaderCase{"position_of_an_object_missing_a_key",
                   "{\"version\":\"1\",\n\"available\":true,\"packages\":[{\"build_type\":\"a\","
                   "\n\"version\":\"1\"}]}",
                   "missing field `manifestUrl` at line 3 column 14"},
        ReaderCase{"position_of_a_repeated_key_holding_an_object",
                   catalogue(R"("packages":[],"version":"1","available":true,"packages":{"a":1})"),
                   "duplicate field `packages` at line 1 column 64"},
        ReaderCase{"position_after_leading_white_space", "  \n {\"version\":1}",
                   "invalid type: integer `1`, expected a string at line 2 column 14"}),
    [](const auto& info) { return std::string(info.param.name); });

// A record far larger than its text: sized by the list's count, a list of a million would need
// 64 GiB before its first item was even read.
struct Bulky {
  // 65536 bytes for an item whose text takes two, a digit and a comma.
  std::array<char, std::size_t{1} << 16> bytes;
};

// Lets the test see how many items the list reader tried before it gave up.
int bulky_reads = 0;

// Has to stand in the namespace of Bulky: the list reader in the header comes before this overload
// and can find it only through the argument's type. It fails for whatever value it is given and
// leaves the record untouched.
Status read(const json::Value& value, Bulky&) {
  ++bulky_reads;
  return json::type_error(value, "struct Bulky");
}

TEST(RecordList, FailsAtItsFirstBadItemBeforeAnythingIsSizedByItsCount) {
  // Builds a valid array of one million zeros, so parsing succeeds and the failure can come only
  // from reading the items.
  std::string text = "[0";
  for (int i = 1; i < 1'000'000; ++i) text += ",0";
  text += "]";
  const auto document = json::parse(text);
  ASSERT_TRUE(document.has_value());
  std::vector<Bulky> records;
  const Status status = json::read(document->root(), records);
  ASSERT_FALSE(status.has_value());
  // No line and column here: json::read gets a parsed value without its text, and the position is
  // found by reading the text again.
  EXPECT_EQ(status.error().message, "invalid type: integer `0`, expected struct Bulky");
  EXPECT_EQ(bulky_reads, 1);
  // Capacity and not size is checked, because a list that had reserved room up front would still
  // have size 0.
  EXPECT_EQ(records.capacity(), 0u);
}

// The keys arrive in another order than they are written, and the unknown x is dropped. The absent
// objectsBaseUrl and size come out as an empty string and 0, not left out.
TEST(GameVersionWriter, WritesEveryKeyInDeclarationOrder) {
  auto version = json::decode_text<GameVersion>(
      R"({"packages":[{"manifestUrl":"u","version":"2","build_type":"core"}],"available":true,"version":"1","x":0})");
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(
      json::to_json(*version),
      R"({"version":"1","available":true,"objectsBaseUrl":"","packages":[{"build_type":"core","version":"2","size":0,"manifestUrl":"u"}]})");
}

}  // namespace
}  // namespace launcher
