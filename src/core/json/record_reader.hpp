#pragma once
// The one strict reader for every record that crosses a wire or a file. A record declares its
// fields in order; the reader accepts the object form (keys matched exactly, unknown keys skipped,
// a repeated key refused at its second occurrence, the first missing required key named after the
// whole object) and the array form (exactly the record's values in declaration order).

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "core/result.hpp"

namespace launcher::json {

enum class Presence {
  Required,   // absence fails with "missing field `key`"
  Optional,   // absence or null leaves the target empty
  Defaulted,  // absence leaves the target at its default; null is still a type error
};

struct Field {
  std::string_view key;
  Presence presence;
  std::function<Status(const Value&)> read;
};

Status type_error(const Value& found, std::string_view expected);

Status read(const Value& value, std::string& out);
Status read(const Value& value, bool& out);
Status read(const Value& value, std::uint64_t& out);
Status read(const Value& value, std::optional<std::string>& out);

template <class T>
Status read(const Value& value, std::vector<T>& out) {
  if (value.kind() != Kind::Array) return type_error(value, "a sequence");
  // Grows with the items read, never by the count the text claims: a first bad item fails before
  // anything is sized for the rest.
  out.clear();
  for (const Value item : value.items()) {
    T element{};
    if (auto status = read(item, element); !status) return status;
    out.push_back(std::move(element));
  }
  return {};
}

template <class T>
Field required(std::string_view key, T& target) {
  return {key, Presence::Required, [&target](const Value& v) { return read(v, target); }};
}
template <class T>
Field optional(std::string_view key, T& target) {
  return {key, Presence::Optional, [&target](const Value& v) { return read(v, target); }};
}
template <class T>
Field defaulted(std::string_view key, T& target) {
  return {key, Presence::Defaulted, [&target](const Value& v) { return read(v, target); }};
}

// `name` is the record's type name as errors show it ("struct GameVersion"). In the array form
// the values after the first `min_array_items` may be left out (by default none may).
Status read_struct(const Value& value, std::string_view name, std::initializer_list<Field> fields,
                   std::optional<std::size_t> min_array_items = std::nullopt);

template <class T>
Result<T> decode(const Value& value) {
  T out{};
  if (auto status = read(value, out); !status) return std::unexpected(status.error());
  return out;
}

// Reads a whole text (a file's content or an answer body) as one record; its errors name their
// line and column.
template <class T>
Result<T> decode_text(std::string_view text) {
  auto document = parse(text, /*positions=*/true);
  if (!document) return std::unexpected(document.error());
  return decode<T>(document->root());
}

}  // namespace launcher::json
