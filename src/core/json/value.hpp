#pragma once
// A JSON document that keeps every member of an object in order, repeated keys included, so that
// record readers can refuse a key that occurs twice. Numbers keep the form they were written in.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace launcher::json {

enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

struct Member;

struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;     // Kind::Integer: a negative whole number (or minus zero)
  std::uint64_t unsigned_integer = 0;  // Kind::Unsigned
  double number = 0;            // Kind::Float: anything with a fraction, an exponent, or out of range
  std::string text;             // Kind::String; for Kind::Float the number as written
  std::vector<Value> items;     // Kind::Array
  std::vector<Member> members;  // Kind::Object, in document order
};

struct Member {
  std::string key;
  Value value;
};

// Reads exactly one JSON value. Only blank, tab, line feed and carriage return may surround it; a
// byte-order mark is refused. Errors read like "trailing characters at line 1 column 5".
Result<Value> parse(std::string_view text);

// Writes a value back as compact JSON, members in their order (repeated keys included).
std::string dump(const Value& value);

// The way a value is named in type errors: `integer \`5\``, `string "a"`, `null`, `map` ...
std::string describe(const Value& value);

}  // namespace launcher::json
