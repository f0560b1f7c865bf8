#pragma once
// Writes records as JSON in their declaration order: compact for replies and events, indented by
// two blanks for the files the launcher keeps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::json {

class Writer {
 public:
  enum class Style { Compact, Pretty };
  explicit Writer(Style style = Style::Compact) : style_(style) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);

  Writer& string(std::string_view text);
  Writer& optional_string(const std::optional<std::string>& text);  // absent: null
  Writer& boolean(bool value);
  Writer& number(std::uint64_t value);
  Writer& number(float value);  // shortest form that reads back as the same float
  Writer& null();
  Writer& raw(std::string_view json);  // an already written JSON value

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void close(char bracket);
  void newline();

  struct Level {
    bool empty = true;
  };
  Style style_;
  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

// The text of `value` as JSON string content, with only the standard escapes.
void append_escaped(std::string& out, std::string_view value);

// The shortest decimal text of a 32-bit float that reads back as the same value ("100.0", "0.5").
std::string float_text(float value);

}  // namespace launcher::json

namespace launcher::json {

// Any record with a `write(Writer&, const T&)` found by argument-dependent lookup.
template <class T>
std::string to_json(const T& record, Writer::Style style = Writer::Style::Compact) {
  Writer writer(style);
  write(writer, record);
  return writer.take();
}

}  // namespace launcher::json
