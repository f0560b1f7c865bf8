/*
 * Parses versions by cutting the text from the back: build metadata first, then the pre-release,
 * until three plain numbers must remain. Parsing rejects empty identifiers and leading zeros in
 * numeric ones, and the comparison relies on that when it orders numbers by their length. Text
 * that breaks a rule gives nullopt, never a partly filled version.
 */
#include "framework/updater/semantic_version.hpp"

#include <algorithm>
#include <charconv>

namespace framework::updater {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for empty text as well, so callers that need a digit test for emptiness themselves.
bool all_digits(std::string_view text) { return std::ranges::all_of(text, is_digit); }

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  // Empty parts are kept, so that callers can refuse them: "1." gives "1" and "", and empty text
  // gives one empty part.
  for (;;) {
    const auto dot = text.find('.');
    parts.push_back(text.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
  // "0" is a number, "01" is not.
  if (text.empty() || !all_digits(text) || (text.size() > 1 && text.front() == '0')) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still overflow: 18446744073709551616 is one past the 64-bit maximum and is
  // refused here.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  for (std::string_view part : split_dots(text)) {
    if (part.empty() || !std::ranges::all_of(part, is_identifier_char)) return false;
    // The flag is set for pre-releases only: "1.0.0-01" is refused, while "1.0.0+01" is accepted.
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 &&
        part.front() == '0') {
      return false;
    }
  }
  return true;
}

// Numeric identifiers compare by value; they have no leading zeros, so length, then text, gives
// the value's order without any overflow for long ones.
std::strong_ordering compare_identifier(std::string_view left, std::string_view right) {
  const bool left_numeric = all_digits(left);
  const bool right_numeric = all_digits(right);
  if (left_numeric && right_numeric) {
    // 9 ranks below 10 because it is shorter, although "9" sorts after "10" as text.
    if (auto by_length = left.size() <=> right.size(); by_length != 0) return by_length;
    return left.compare(right) <=> 0;
  }
  // A numeric identifier ranks below one with letters or hyphens, so 1.0.0-1 comes before
  // 1.0.0-alpha.
  if (left_numeric != right_numeric) {
    return left_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  return left.compare(right) <=> 0;
}

}  // namespace

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the search for a dash
  // below would otherwise find the wrong one.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!valid_identifiers(build, false)) return std::nullopt;
    version.build = std::string(build);
    text = text.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-rc-1" has the single identifier "rc-1".
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    const std::string_view pre_release = text.substr(dash + 1);
    if (!valid_identifiers(pre_release, true)) return std::nullopt;
    for (std::string_view part : split_dots(pre_release)) version.pre_release.emplace_back(part);
    text = text.substr(0, dash);
  }
  const auto core = split_dots(text);
  if (core.size() != 3) return std::nullopt;
  const auto major = parse_number(core[0]);
  const auto minor = parse_number(core[1]);
  const auto patch = parse_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

std::optional<SemanticVersion> parse_feed_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  return parse_semantic_version(text);
}

std::strong_ordering compare_precedence(const SemanticVersion& left, const SemanticVersion& right) {
  if (auto order = left.major <=> right.major; order != 0) return order;
  if (auto order = left.minor <=> right.minor; order != 0) return order;
  if (auto order = left.patch <=> right.patch; order != 0) return order;
  if (left.pre_release.empty() || right.pre_release.empty()) {
    // Compares two bools, and true is the greater: 1.0.0 has no pre-release and so ranks above
    // 1.0.0-rc.
    return left.pre_release.empty() <=> right.pre_release.empty();
  }
  const std::size_t shared = std::min(left.pre_release.size(), right.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    if (auto order = compare_identifier(left.pre_release[i], right.pre_release[i]); order != 0) {
      return order;
    }
  }
  // With all shared identifiers equal, the longer list wins: alpha ranks below alpha.1.
  return left.pre_release.size() <=> right.pre_release.size();
}

}  // namespace framework::updater
