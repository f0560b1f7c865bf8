/*
 * Pins down which version texts the updater accepts and how two parsed versions rank. The grammar
 * tests ask only whether parsing yields a value. The precedence tests parse both texts of a row
 * and pass the results to compare_precedence, so they depend on the grammar working first.
 */
#include <gtest/gtest.h>

#include <compare>
#include <string>

#include "framework/updater/semantic_version.hpp"

namespace framework::updater {
namespace {

TEST(SemanticVersionGrammar, AcceptsOnlyStrictVersions) {
  // The last text puts 2^64 - 1, the largest 64-bit unsigned value, in the major field. Leading
  // zeros are fine in build metadata (+001), whereas the pre-release identifier 01 is refused
  // below.
  for (const char* valid :
       {"0.1.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
        "1.0.0-x-y-z.--", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85", "1.0.0+001",
        "18446744073709551615.0.0"}) {
    EXPECT_TRUE(parse_semantic_version(valid)) << valid;
  }
  // 18446744073709551616 is 2^64, so it must be refused rather than wrap round to 0.
  for (const char* invalid :
       {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "1.2.3-", "1.2.3+", "1.2.3-01",
        "1.2.3-alpha..1", "1.2.3+build..1", "1.2.3-alpha_1", " 1.2.3", "1.2.3 ", "v1.2.3", "1.2.-3",
        "18446744073709551616.0.0", "1.2.3-beta!"}) {
    EXPECT_FALSE(parse_semantic_version(invalid)) << invalid;
  }
}

TEST(SemanticVersionGrammar, FeedVersionsMayCarryOneLeadingV) {
  EXPECT_TRUE(parse_feed_version("v0.2.0"));
  EXPECT_TRUE(parse_feed_version("0.2.0"));
  EXPECT_FALSE(parse_feed_version("vv0.2.0"));
  EXPECT_FALSE(parse_feed_version("V0.2.0"));
}

struct OrderCase {
  const char* lower;
  const char* higher;
};

// Each pair must order lower < higher, and the reverse comparison must agree.
TEST(SemanticVersionPrecedence, OrdersPairs) {
  // The rc.99999999999999999999 pair has 20 against 21 digits and exceeds 64 bits, so neither a
  // 64-bit conversion nor plain text comparison would order it.
  const OrderCase cases[] = {
      {"0.1.0", "0.1.1"},
      {"0.1.0", "0.2.0"},
      {"0.9.9", "1.0.0"},
      {"0.1.9", "0.1.10"},  // numeric, not textual
      {"1.0.0-alpha", "1.0.0"},
      {"0.1.0", "0.1.1-alpha"},  // a pre-release of a later version is still later
      {"0.1.0-rc.1", "0.1.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric identifiers rank below alphanumeric ones
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.99999999999999999999", "1.0.0-rc.100000000000000000000"},
      {"1.0.0-Beta", "1.0.0-beta"},  // ASCII order: upper case first
  };
  for (const auto& [lower, higher] : cases) {
    const auto a = parse_semantic_version(lower);
    const auto b = parse_semantic_version(higher);
    // Stops before the dereferences below if a text does not parse.
    ASSERT_TRUE(a && b) << lower << " / " << higher;
    EXPECT_EQ(compare_precedence(*a, *b), std::strong_ordering::less) << lower << " < " << higher;
    EXPECT_EQ(compare_precedence(*b, *a), std::strong_ordering::greater)
        << higher << " > " << lower;
  }
}

TEST(SemanticVersionPrecedence, BuildMetadataIsIgnored) {
  for (const auto& [left, right] :
       {std::pair{"0.1.0", "0.1.0+build.7"}, std::pair{"1.0.0-rc.1+a", "1.0.0-rc.1+b"},
        std::pair{"0.1.0", "0.1.0"}}) {
    // The results are dereferenced directly, so rows here must hold valid versions.
    EXPECT_EQ(compare_precedence(*parse_semantic_version(left), *parse_semantic_version(right)),
              std::strong_ordering::equal)
        << left << " = " << right;
  }
}

}  // namespace
}  // namespace framework::updater
