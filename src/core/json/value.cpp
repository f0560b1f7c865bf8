#include "core/json/value.hpp"

#include "core/json/writer.hpp"

namespace launcher::json {

namespace {

void dump_into(Writer& writer, const Value& value) {
  switch (value.kind) {
    case Kind::Null:
      writer.null();
      break;
    case Kind::Boolean:
      writer.boolean(value.boolean);
      break;
    case Kind::Integer:
      writer.raw(std::to_string(value.integer));
      break;
    case Kind::Unsigned:
      writer.number(value.unsigned_integer);
      break;
    case Kind::Float:
      writer.raw(value.text);
      break;
    case Kind::String:
      writer.string(value.text);
      break;
    case Kind::Array:
      writer.begin_array();
      for (const Value& item : value.items) dump_into(writer, item);
      writer.end_array();
      break;
    case Kind::Object:
      writer.begin_object();
      for (const Member& member : value.members) {
        writer.key(member.key);
        dump_into(writer, member.value);
      }
      writer.end_object();
      break;
  }
}

}  // namespace

std::string dump(const Value& value) {
  Writer writer;
  dump_into(writer, value);
  return writer.take();
}

std::string describe(const Value& value) {
  switch (value.kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      return "integer `" + std::to_string(value.integer) + "`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(value.unsigned_integer) + "`";
    case Kind::Float:
      return "floating point `" + value.text + "`";
    case Kind::String:
      return "string \"" + value.text + "\"";
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

}  // namespace launcher::json
