/*
 * Builds JSON text front to back in one string, with no tree in between. Each value and each key
 * first passes through before_value, which settles the comma and the line break from the innermost
 * open level, so callers only give keys and values in order. The stack of levels has one entry per
 * open container, and its depth gives the indentation. Nesting is the caller's duty: each begin
 * needs its end, and each key is followed by one value.
 */
#include "core/json/writer.hpp"

#include <charconv>
#include <cmath>

namespace launcher::json {

void append_escaped(std::string& out, std::string_view value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (const char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there
        // and be taken for a control character, while it must pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20) {
          out += "\\u00";
          out += kHex[(c >> 4) & 0xF];
          out += kHex[c & 0xF];
        } else {
          out += c;
        }
    }
  }
}

std::string float_text(float value) {
  if (!std::isfinite(value)) return "null";
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, end);
  // Keep a float recognisable as one ("100.0"), and write exponents without a plus sign.
  if (auto e = text.find('e'); e != std::string::npos) {
    // The shortest form 1e+20 becomes 1.0e20, and 1e-07 becomes 1.0e-7; the zero loop leaves at
    // least one digit.
    if (text.find('.') == std::string::npos) text.insert(e, ".0");
    std::size_t digits = text.find('e') + 1;
    if (text[digits] == '+') text.erase(digits, 1);
    if (text[digits] == '-') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  } else if (text.find('.') == std::string::npos) {
    text += ".0";
  }
  return text;
}

void Writer::newline() {
  out_ += '\n';
  out_.append(levels_.size() * 2, ' ');
}

void Writer::before_value() {
  // A value after its key stays on the key's line; the key has already written the comma and the
  // break.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (style_ == Style::Pretty) newline();
}

void Writer::close(char bracket) {
  const bool empty = levels_.back().empty;
  // Popped before the line break, so that the bracket is indented like the line that opened it; an
  // empty container stays {} or [].
  levels_.pop_back();
  if (style_ == Style::Pretty && !empty) newline();
  out_ += bracket;
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  levels_.push_back({});
  return *this;
}
Writer& Writer::end_object() {
  close('}');
  return *this;
}
Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  levels_.push_back({});
  return *this;
}
Writer& Writer::end_array() {
  close(']');
  return *this;
}

Writer& Writer::key(std::string_view name) {
  before_value();
  out_ += '"';
  append_escaped(out_, name);
  out_ += style_ == Style::Pretty ? "\": " : "\":";
  after_key_ = true;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  before_value();
  out_ += '"';
  append_escaped(out_, text);
  out_ += '"';
  return *this;
}
Writer& Writer::optional_string(const std::optional<std::string>& text) {
  return text ? string(*text) : null();
}
Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  return *this;
}
Writer& Writer::number(std::uint64_t value) {
  before_value();
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out_.append(buffer, end);
  return *this;
}
Writer& Writer::number(float value) {
  before_value();
  out_ += float_text(value);
  return *this;
}
Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}
Writer& Writer::raw(std::string_view json) {
  // Copied without escaping or indenting, so it must be one complete value.
  before_value();
  out_ += json;
  return *this;
}

}  // namespace launcher::json
