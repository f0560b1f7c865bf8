// The strict JSON reader behind `parse`: RFC 8259 without extensions, iterative (no recursion on
// nesting), building Values in document order. Error positions follow the reader's long-standing
// convention: a character that cannot start or continue a token is named itself, an unexpected
// token by its last character, the end of the text by the place after its last character.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace launcher::json {
namespace {

// Deeper nesting is refused: nothing the launcher reads nests beyond a few levels, and freeing a
// deeper document would exhaust the stack.
constexpr std::size_t kMaxDepth = 128;

// From this length on, an array takes over its buffer of elements instead of a copy of exact size.
constexpr std::size_t kMoveWholeArray = 1024;

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// The power of ten of a number's first significant digit, roughly: enough to tell a number too
// large for a double from one too small.
long long decimal_order(std::string_view number) {
  long long order = 0;
  bool significant = false;
  bool after_point = false;
  std::size_t i = number.starts_with('-') ? 1 : 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      after_point = true;
    } else if (!significant && number[i] != '0') {
      significant = true;
      if (after_point) --order;
    } else if (significant && !after_point) {
      ++order;
    } else if (!significant && after_point) {
      --order;
    }
  }
  if (i < number.size()) {
    ++i;
    const bool minus = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    long long exponent = 0;
    for (; i < number.size(); ++i) {
      exponent = std::min<long long>(exponent * 10 + (number[i] - '0'), 1'000'000'000'000LL);
    }
    order += minus ? -exponent : exponent;
  }
  return order;
}

enum class Failure { None, Invalid, Trailing, TooDeep };

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // Reads the one value that `text` must consist of.
  bool run(Value& root);

  Failure failure = Failure::None;
  std::size_t error_at = 0;  // index into the text

 private:
  // A container being filled; its elements wait here until it closes, then move into a vector of
  // exactly their number.
  struct Frame {
    bool object = false;
    std::vector<Value> items;
    std::vector<Member> members;
  };

  bool fail_at(std::size_t at) {
    failure = Failure::Invalid;
    error_at = at;
    return false;
  }
  // A token stands where it is not allowed: it is named by its last character, unless it does not
  // even read as a token.
  bool unexpected_token();

  void skip_space() {
    while (pos_ < text_.size() && is_json_space(text_[pos_])) ++pos_;
  }
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }

  bool scalar(Value& out);  // a string, number or literal at pos_
  bool string(std::string& out);
  bool escape(std::string& out);
  bool code_unit(std::uint32_t& out);
  bool number(Value& out);
  bool literal(std::string_view word);
  bool open(bool object);
  Value close();
  Value& slot(Value& root);  // where the next value goes

  std::string_view text_;
  std::size_t pos_ = 0;
  std::vector<Frame> frames_;  // kept across containers so that their buffers are reused
  std::size_t depth_ = 0;
};

bool Parser::literal(std::string_view word) {
  for (const char expected : word) {
    if (at_end() || peek() != expected) return fail_at(pos_);
    ++pos_;
  }
  return true;
}

bool Parser::code_unit(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = at_end() ? -1 : hex_value(peek());
    if (digit < 0) return fail_at(pos_);
    out = out * 16 + static_cast<std::uint32_t>(digit);
    ++pos_;
  }
  return true;
}

bool Parser::escape(std::string& out) {
  if (at_end()) return fail_at(pos_);
  const char c = peek();
  ++pos_;
  switch (c) {
    case '"':
      out += '"';
      return true;
    case '\\':
      out += '\\';
      return true;
    case '/':
      out += '/';
      return true;
    case 'b':
      out += '\b';
      return true;
    case 'f':
      out += '\f';
      return true;
    case 'n':
      out += '\n';
      return true;
    case 'r':
      out += '\r';
      return true;
    case 't':
      out += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail_at(pos_ - 1);
  }
  std::uint32_t high = 0;
  if (!code_unit(high)) return false;
  if (high >= 0xDC00 && high <= 0xDFFF) return fail_at(pos_ - 1);  // a lone low surrogate
  if (high < 0xD800 || high > 0xDBFF) {
    append_utf8(out, high);
    return true;
  }
  if (at_end() || peek() != '\\') return fail_at(pos_);
  ++pos_;
  if (at_end() || peek() != 'u') return fail_at(pos_);
  ++pos_;
  std::uint32_t low = 0;
  if (!code_unit(low)) return false;
  if (low < 0xDC00 || low > 0xDFFF) return fail_at(pos_ - 1);
  append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00));
  return true;
}

bool Parser::string(std::string& out) {
  ++pos_;  // the opening quotation mark
  out.clear();
  for (;;) {
    // Copy runs of plain characters at once.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(text_.data() + run_start, pos_ - run_start);
    if (at_end()) return fail_at(pos_);
    const auto c = static_cast<unsigned char>(peek());
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!escape(out)) return false;
      continue;
    }
    if (c < 0x20) return fail_at(pos_);
    // One UTF-8 sequence: the second byte's bounds rule out overlong forms, surrogates and values
    // beyond U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return fail_at(pos_);
    }
    const std::size_t start = pos_;
    for (std::size_t i = 1; i < length; ++i) {
      const std::size_t at = start + i;
      if (at >= text_.size()) return fail_at(at);
      const auto next = static_cast<unsigned char>(text_[at]);
      if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return fail_at(at);
    }
    out.append(text_.data() + start, length);
    pos_ = start + length;
  }
}

bool Parser::number(Value& out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (at_end() || !is_digit(peek())) return fail_at(pos_);
  bool fits = true;
  std::uint64_t magnitude = 0;
  if (peek() == '0') {
    ++pos_;
  } else {
    while (!at_end() && is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) fits = false;
      magnitude = magnitude * 10 + digit;
      ++pos_;
    }
  }
  bool integral = true;
  if (!at_end() && peek() == '.') {
    integral = false;
    ++pos_;
    if (at_end() || !is_digit(peek())) return fail_at(pos_);
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    integral = false;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
    if (at_end() || !is_digit(peek())) return fail_at(pos_);
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  const std::string_view written = text_.substr(start, pos_ - start);

  constexpr auto kLargestNegative = static_cast<std::uint64_t>(1) << 63;
  if (integral && fits && !negative) {
    out.kind = Kind::Unsigned;
    out.unsigned_integer = magnitude;
    return true;
  }
  if (integral && fits && magnitude <= kLargestNegative) {
    out.kind = Kind::Integer;  // minus zero included
    out.integer = magnitude == kLargestNegative ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(magnitude);
    return true;
  }
  // Anything else is a floating-point number that keeps its text. One beyond a double's range is
  // refused; one too small for it reads as zero.
  out.kind = Kind::Float;
  out.text.assign(written);
  const auto [end, ec] =
      std::from_chars(written.data(), written.data() + written.size(), out.number);
  if (ec == std::errc::result_out_of_range) {
    if (decimal_order(written) >= 0) return fail_at(pos_ - 1);
    out.number = negative ? -0.0 : 0.0;
  }
  return true;
}

bool Parser::scalar(Value& out) {
  switch (peek()) {
    case '"':
      out.kind = Kind::String;
      return string(out.text);
    case 't':
      out.kind = Kind::Boolean;
      out.boolean = true;
      return literal("true");
    case 'f':
      out.kind = Kind::Boolean;
      out.boolean = false;
      return literal("false");
    case 'n':
      out.kind = Kind::Null;
      return literal("null");
    default:
      if (peek() == '-' || is_digit(peek())) return number(out);
      return fail_at(pos_);
  }
}

bool Parser::unexpected_token() {
  if (at_end()) return fail_at(pos_);
  const char c = peek();
  if (c == '{' || c == '}' || c == '[' || c == ']' || c == ':' || c == ',') return fail_at(pos_);
  Value ignored;
  if (!scalar(ignored)) return false;
  return fail_at(pos_ - 1);
}

bool Parser::open(bool object) {
  if (depth_ == kMaxDepth) {
    failure = Failure::TooDeep;
    error_at = pos_;
    return false;
  }
  ++pos_;
  if (frames_.size() == depth_) frames_.emplace_back();
  Frame& frame = frames_[depth_++];
  frame.object = object;
  frame.items.clear();
  frame.members.clear();
  return true;
}

Value Parser::close() {
  ++pos_;
  Frame& frame = frames_[--depth_];
  Value value;
  if (frame.object) {
    value.kind = Kind::Object;
    value.members.reserve(frame.members.size());
    for (Member& member : frame.members) value.members.push_back(std::move(member));
    frame.members.clear();
  } else if (frame.items.size() > kMoveWholeArray) {
    // A long list keeps its buffer rather than being copied into one of its exact length.
    value.kind = Kind::Array;
    value.items = std::move(frame.items);
    frame.items = {};
  } else {
    value.kind = Kind::Array;
    value.items.reserve(frame.items.size());
    for (Value& item : frame.items) value.items.push_back(std::move(item));
    frame.items.clear();
  }
  return value;
}

Value& Parser::slot(Value& root) {
  if (depth_ == 0) return root;
  Frame& parent = frames_[depth_ - 1];
  if (parent.object) return parent.members.back().value;
  return parent.items.emplace_back();
}

bool Parser::run(Value& root) {
  // Each turn reads one value; containers push a frame, and closing brackets pop frames and hand
  // the finished containers to their parents.
  for (;;) {
    skip_space();
    if (at_end()) return fail_at(pos_);
    const char c = peek();
    if (c == '{' || c == '[') {
      if (!open(c == '{')) return false;
      skip_space();
      const bool closes = !at_end() && peek() == (c == '{' ? '}' : ']');
      if (!closes) {
        if (c == '[') continue;  // the first element follows
        if (at_end() || peek() != '"') return unexpected_token();
      }
      if (closes) {
        Value finished = close();
        slot(root) = std::move(finished);
      } else {
        // An object's first key.
        Frame& frame = frames_[depth_ - 1];
        frame.members.emplace_back();
        if (!string(frame.members.back().key)) return false;
        skip_space();
        if (at_end() || peek() != ':') return unexpected_token();
        ++pos_;
        continue;
      }
    } else {
      if (!scalar(slot(root))) return false;
    }

    // After a value: a separator, a closing bracket or, at the top, the end.
    for (;;) {
      skip_space();
      if (depth_ == 0) {
        if (at_end()) return true;
        unexpected_token();
        failure = Failure::Trailing;
        return false;
      }
      Frame& frame = frames_[depth_ - 1];
      if (at_end()) return fail_at(pos_);
      if (peek() == (frame.object ? '}' : ']')) {
        Value finished = close();
        slot(root) = std::move(finished);
        continue;
      }
      if (peek() != ',') return unexpected_token();
      ++pos_;
      if (frame.object) {
        skip_space();
        if (at_end() || peek() != '"') return unexpected_token();
        frame.members.emplace_back();
        if (!string(frame.members.back().key)) return false;
        skip_space();
        if (at_end() || peek() != ':') return unexpected_token();
        ++pos_;
      }
      break;
    }
  }
}

std::string position_text(std::string_view text, std::size_t offset) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace

Result<Value> parse(std::string_view text) {
  // A byte-order mark is not white space; records must not skip it.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");

  std::size_t end = text.size();
  while (end > 0 && is_json_space(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && is_json_space(text[begin])) ++begin;
  if (begin == end) return fail("EOF while parsing a value" + position_text(text, text.size()));

  Value root;
  Parser parser(text.substr(begin, end - begin));
  if (parser.run(root)) return root;

  const std::size_t at = begin + parser.error_at;
  const char* what = parser.failure == Failure::Trailing  ? "trailing characters"
                     : parser.failure == Failure::TooDeep ? "recursion limit exceeded"
                     : at == end                          ? "EOF while parsing a value"
                                                          : "invalid JSON";
  return fail(what + position_text(text, at + 1));
}

}  // namespace launcher::json
