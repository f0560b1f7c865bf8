/*
 * Fills plain C++ targets from parsed JSON values and words the errors when a value does not fit.
 * The scalar overloads of read check the value's kind before they write, and read_struct matches
 * an array or object against a list of fields, handing each value to the reader stored in its
 * field. The first failure is returned at once, so a record may by then be partly filled; decode
 * drops such a record and passes on only the error.
 */
#include "core/json/record_reader.hpp"

#include <vector>

namespace launcher::json {

Status type_error(const Value& found, std::string_view expected) {
  return fail("invalid type: " + describe(found) + ", expected " + std::string(expected) +
              found.where());
}

Status read(const Value& value, std::string& out) {
  if (value.kind() != Kind::String) return type_error(value, "a string");
  out = value.text();
  return {};
}

Status read(const Value& value, bool& out) {
  if (value.kind() != Kind::Boolean) return type_error(value, "a boolean");
  out = value.boolean();
  return {};
}

Status read(const Value& value, std::uint64_t& out) {
  switch (value.kind()) {
    case Kind::Unsigned:
      out = value.unsigned_integer();
      return {};
    case Kind::Integer:
      // The parser reads "-0" as the integer 0, which is a valid unsigned value.
      if (value.integer() == 0) {
        out = 0;
        return {};
      }
      // A number such as -3 is an integer outside the range, so it fails as an invalid value,
      // while 1.5 falls through to the type error.
      return fail("invalid value: " + describe(value) + ", expected u64" + value.where());
    default:
      return type_error(value, "u64");
  }
}

Status read(const Value& value, std::optional<std::string>& out) {
  if (value.kind() == Kind::Null) {
    out.reset();
    return {};
  }
  // Reading into a local first keeps the old contents of `out` when the read fails.
  std::string text;
  if (auto status = read(value, text); !status) return status;
  out = std::move(text);
  return {};
}

Status read_struct(const Value& value, std::string_view name, std::initializer_list<Field> fields,
                   std::optional<std::size_t> min_array_items) {
  // Built only for an error: records are read by the hundred thousand.
  const auto expected = [&] { return "struct " + std::string(name); };

  if (value.kind() == Kind::Array) {
    // With three fields and a minimum of 2, arrays of two or three items pass; the target of an
    // omitted last item is left untouched.
    const std::size_t least = min_array_items.value_or(fields.size());
    if (value.size() < least || value.size() > fields.size()) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected " + expected() +
                  " with " + std::to_string(fields.size()) + " elements" + value.where());
    }
    const auto items = value.items();
    auto item = items.begin();
    // Items pair with fields by position and presence is not consulted, so a null item goes to the
    // field's own reader.
    for (const Field& field : fields) {
      if (item == items.end()) break;
      if (auto status = field.read(*item); !status) return status;
      ++item;
    }
    return {};
  }
  if (value.kind() != Kind::Object) return type_error(value, expected());

  // Which fields were seen; records with more fields than one word holds use the vector.
  constexpr std::size_t kWordBits = 64;
  std::uint64_t seen_word = 0;
  // Stays empty, and so allocates nothing, for records of up to 64 fields.
  std::vector<bool> seen_more(fields.size() > kWordBits ? fields.size() : 0, false);
  const auto was_seen = [&](std::size_t index) {
    return fields.size() > kWordBits ? static_cast<bool>(seen_more[index])
                                     : ((seen_word >> index) & 1) != 0;
  };
  const auto mark_seen = [&](std::size_t index) {
    if (fields.size() > kWordBits) {
      seen_more[index] = true;
    } else {
      // The 64-bit one matters: shifting a plain int would be undefined for the higher indexes.
      seen_word |= std::uint64_t{1} << index;
    }
  };

  for (const Member member : value.members()) {
    std::size_t index = 0;
    for (const Field& field : fields) {
      if (field.key == member.key) break;
      ++index;
    }
    if (index == fields.size()) continue;  // unknown keys are skipped with their values
    if (was_seen(index)) {
      return fail("duplicate field `" + std::string(member.key) + "`" + member.value.where());
    }
    // Marking comes before the null check below, so a null still counts as seen and a later repeat
    // of its key is a duplicate.
    mark_seen(index);
    const Field& field = *(fields.begin() + index);
    if (field.presence == Presence::Optional && member.value.kind() == Kind::Null) continue;
    if (auto status = field.read(member.value); !status) return status;
  }
  std::size_t index = 0;
  for (const Field& field : fields) {
    // The increment stands left of && so that it runs for every field and keeps index in step with
    // the loop.
    if (!was_seen(index++) && field.presence == Presence::Required) {
      return fail("missing field `" + std::string(field.key) + "`" + value.where());
    }
  }
  return {};
}

}  // namespace launcher::json
