#include <gtest/gtest.h>

#include <string>

#include "core/json/value.hpp"
#include "core/records/manifest.hpp"

namespace launcher {
namespace {

struct HostileCase {
  const char* name;
  std::string text;
};

class HostileJson : public ::testing::TestWithParam<HostileCase> {};

// Texts that a second JSON library accepts but that are no single JSON value for the records:
// the reader refuses them instead of reading a value that the server never sent.
TEST_P(HostileJson, IsRefused) {
  const auto result = json::parse(GetParam().text);
  EXPECT_FALSE(result.has_value()) << json::dump(*result);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, HostileJson,
    ::testing::Values(HostileCase{"byte_order_mark_after_a_blank", " \xEF\xBB\xBF[1]"},
                      HostileCase{"byte_order_mark_after_a_line_feed", "\n\xEF\xBB\xBF{}"},
                      HostileCase{"nul_after_the_value", std::string("[1]\0junk", 8)},
                      HostileCase{"nul_inside_a_number", std::string("12\0"
                                                                     "34",
                                                                     5)},
                      HostileCase{"nul_alone", std::string("\0", 1)},
                      HostileCase{"nesting_deeper_than_the_limit",
                                  std::string(129, '[') + std::string(129, ']')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostileJson, NestingUpToTheLimitIsRead) {
  EXPECT_TRUE(json::parse(std::string(128, '[') + std::string(128, ']')).has_value());
}

// A million brackets in an unknown key used to overflow the stack when the value was freed.
TEST(HostileJson, DeeplyNestedManifestFailsWithoutCrashing) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const auto manifest = manifest_data_from_json(
      R"({"version":"1","build_type":"b","file_count":0,"total_size":0,"files":[],"x":)" + deep +
      "}");
  EXPECT_FALSE(manifest.has_value());
}

}  // namespace
}  // namespace launcher
