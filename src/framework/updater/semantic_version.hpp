#pragma once
// Semantic versions (SemVer 2.0.0) and their precedence, which decides whether the feed offers an
// update: pre-releases rank below their release and build metadata never counts.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace framework::updater {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release
  std::string build;                     // kept for display only
};

// Strict SemVer 2.0.0 grammar: no leading zeros in numbers, no empty identifiers, no blanks.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

// Feeds written by hand often carry a tag such as "v1.2.0"; one leading "v" is skipped.
std::optional<SemanticVersion> parse_feed_version(std::string_view text);

// Precedence only: two versions that differ in build metadata alone are equivalent.
std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right);

}  // namespace framework::updater
