#include <gtest/gtest.h>

#include <cstddef>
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

// A node keeps a text's length in 28 bits. A key once skipped the check that other texts pass, so
// a key of 2^28 + 4 bytes (well inside the manifest cap) read back as its first 4 bytes.
TEST(HostileManifest, KeyLongerThanAnyTextIsRefusedNotCut) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "256 MiB through the parser takes minutes under a sanitizer";
#endif
  const std::size_t length = (std::size_t{1} << 28) + 4;
  std::string text = "{\"";
  text.reserve(length + 8);
  text.append(length, 'k');
  text += "\":1}";
  const auto value = json::parse(text);
  ASSERT_FALSE(value.has_value()) << "read back with a key of "
                                  << (*value->root().members().begin()).key.size() << " bytes";
  EXPECT_TRUE(value.error().message.starts_with("value too large at line 1 column "))
      << value.error().message;
}

}  // namespace
}  // namespace launcher
