#include "core/json/value.hpp"

#include <nlohmann/json.hpp>

#include "core/json/writer.hpp"

namespace launcher::json {
namespace {

// Builds Values straight from the parser's events; nlohmann's own DOM would fold repeated keys.
class DomBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DomBuilder(Value& root) : root_(root) {}

  bool null() override { return put(Value{}); }
  bool boolean(bool v) override {
    Value value;
    value.kind = Kind::Boolean;
    value.boolean = v;
    return put(std::move(value));
  }
  bool number_integer(number_integer_t v) override {
    Value value;
    value.kind = Kind::Integer;
    value.integer = v;
    return put(std::move(value));
  }
  bool number_unsigned(number_unsigned_t v) override {
    Value value;
    value.kind = Kind::Unsigned;
    value.unsigned_integer = v;
    return put(std::move(value));
  }
  bool number_float(number_float_t v, const string_t& s) override {
    Value value;
    value.kind = Kind::Float;
    value.number = v;
    value.text = s;
    return put(std::move(value));
  }
  // Texts are copied, not moved: the lexer's buffer keeps its capacity for the next token.
  bool string(string_t& s) override {
    Value* target = slot();
    target->kind = Kind::String;
    target->text.assign(s);
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool key(string_t& k) override {
    stack_.back()->members.emplace_back().key.assign(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Kind::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) override {
    error_position = position;
    const std::string_view what = ex.what();
    trailing = what.find("; expected end of input") != std::string_view::npos;
    ended_early = what.find("unexpected end of input") != std::string_view::npos;
    return false;
  }

  static constexpr std::size_t kMaxDepth = 128;
  static constexpr std::size_t kSmallObject = 4;
  std::size_t error_position = 0;
  bool too_deep = false;
  bool trailing = false;     // a complete value was followed by more text
  bool ended_early = false;  // the text stopped in the middle of a value

 private:
  // Where the next value goes: the root, the end of the open array, or the member just keyed.
  Value* slot() {
    if (stack_.empty()) return &root_;
    Value* parent = stack_.back();
    if (parent->kind == Kind::Array) return &parent->items.emplace_back();
    return &parent->members.back().value;
  }
  bool put(Value value) {
    *slot() = std::move(value);
    return true;
  }
  bool open(Kind kind) {
    // Values are released recursively; no record nests anywhere near this deep.
    if (stack_.size() >= kMaxDepth) {
      too_deep = true;
      return false;
    }
    Value* target = slot();
    target->kind = kind;
    // Records have a handful of keys: one allocation instead of three growth steps.
    if (kind == Kind::Object) target->members.reserve(kSmallObject);
    stack_.push_back(target);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Value& root_;
  std::vector<Value*> stack_;
};

// Where the nesting first goes past the limit, for the error text (only called on that error).
std::size_t depth_limit_offset(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return text.size();
}

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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
  // nlohmann skips a byte-order mark silently; records must not.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");

  // Find where the one value ends so that trailing text gets its own, precise complaint.
  std::size_t end = text.size();
  while (end > 0 && is_json_space(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && is_json_space(text[begin])) ++begin;
  if (begin == end) return fail("EOF while parsing a value" + position_text(text, text.size()));
  // nlohmann would skip a byte-order mark here too.
  if (text.substr(begin).starts_with("\xEF\xBB\xBF")) {
    return fail("invalid JSON" + position_text(text, begin + 1));
  }

  // nlohmann takes a NUL byte for the end of its input; in JSON it is a character like any other
  // (valid nowhere outside a string, nor raw inside one), so "[1]\0junk" is no JSON text.
  const std::size_t nul = text.find('\0', begin);
  const std::size_t stop = nul < end ? nul : end;

  Value root;
  DomBuilder builder(root);
  const bool ok = nlohmann::json::sax_parse(text.substr(begin, stop - begin), &builder,
                                            nlohmann::json::input_format_t::json, true);
  if (ok && stop < end) return fail("trailing characters" + position_text(text, stop + 1));
  if (ok) return root;

  if (builder.too_deep) {
    return fail("recursion limit exceeded" +
                position_text(text, depth_limit_offset(text, DomBuilder::kMaxDepth) + 1));
  }
  const std::size_t at = begin + (builder.error_position > 0 ? builder.error_position - 1 : 0);
  const bool at_end = stop == end && (builder.ended_early || builder.error_position > end - begin);
  const char* problem = builder.trailing ? "trailing characters"
                        : at_end         ? "EOF while parsing a value"
                                         : "invalid JSON";
  return fail(problem + position_text(text, at + 1));
}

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
