#include <gtest/gtest.h>

#include <string>

#include "core/json/value.hpp"
#include "core/records/manifest.hpp"

namespace launcher {
namespace {

struct NulCase {
  std::string text;
  std::string error;
};

class NulByte : public ::testing::TestWithParam<NulCase> {};

// nlohmann's parser takes a NUL byte for the end of its input; a body that carries one is no JSON
// text, whatever stands before it.
TEST_P(NulByte, IsNoJson) {
  const auto value = json::parse(GetParam().text);
  ASSERT_FALSE(value.has_value()) << json::dump(*value);
  EXPECT_EQ(value.error().message, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NulByte,
    ::testing::Values(NulCase{std::string("[1]\0junk", 8),
                              "trailing characters at line 1 column 4"},
                      NulCase{std::string("{}\0", 3), "trailing characters at line 1 column 3"},
                      NulCase{std::string("12\0"
                                          "34",
                                          5),
                              "trailing characters at line 1 column 3"},
                      NulCase{std::string("[1,\0]", 5), "invalid JSON at line 1 column 4"},
                      NulCase{std::string("\0", 1), "invalid JSON at line 1 column 1"}));

// A million brackets in an unknown member once overflowed the stack when the value was freed.
TEST(HostileManifest, DeeplyNestedMemberFailsWithoutCrashing) {
  const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
  const auto manifest = manifest_data_from_json(
      R"({"version":"1","build_type":"b","file_count":0,"total_size":0,"files":[],"x":)" + deep +
      "}");
  EXPECT_FALSE(manifest.has_value());
}

}  // namespace
}  // namespace launcher
