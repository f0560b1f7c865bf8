#include "core/json/value.hpp"

#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json/position.hpp"
#include "core/json/writer.hpp"
#include "framework/network_limits.hpp"

namespace launcher::json {
namespace {

constexpr std::uint32_t kKindMask = 0xF;
constexpr unsigned kSizeShift = 4;
constexpr std::uint64_t kLargestSize = std::numeric_limits<std::uint32_t>::max() >> kSizeShift;
// The size field of a number: 0 when the payload holds it, 1 when the payload is the position of
// its eight bytes in the text buffer.
constexpr std::uint32_t kWideNumber = 1;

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

}  // namespace

// Builds the flat document straight from the parser's events; nlohmann's own DOM would fold
// repeated keys and cost a hundred times the input.
class DocumentBuilder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit DocumentBuilder(Document& document) : document_(document) {}

  bool null() override { return scalar(Kind::Null, 0); }
  bool boolean(bool v) override { return scalar(Kind::Boolean, v ? 1 : 0); }
  bool number_integer(number_integer_t v) override {
    if (v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max()) {
      return scalar(Kind::Integer, static_cast<std::uint32_t>(static_cast<std::int32_t>(v)));
    }
    return wide(Kind::Integer, static_cast<std::uint64_t>(v));
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (v <= std::numeric_limits<std::uint32_t>::max()) {
      return scalar(Kind::Unsigned, static_cast<std::uint32_t>(v));
    }
    return wide(Kind::Unsigned, v);
  }
  bool number_float(number_float_t, const string_t& s) override {
    return text(Kind::Float, s, /*counted=*/false);
  }
  bool string(string_t& s) override { return text(Kind::String, s, /*counted=*/false); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return open(Kind::Object); }
  bool key(string_t& k) override {
    // A member counts once, at its key; the value that follows is not counted again.
    ++open_.back().count;
    return text(Kind::String, k, /*counted=*/true);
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

  std::size_t error_position = 0;
  bool too_deep = false;
  // A value whose size does not fit its node: the node's index, and whether it failed at its close.
  std::optional<std::uint32_t> too_large;
  bool too_large_at_close = false;
  bool trailing = false;     // a complete value was followed by more text
  bool ended_early = false;  // the text stopped in the middle of a value

 private:
  struct Open {
    std::uint32_t index;
    std::uint64_t count;
  };

  // Every size that goes into a node passes here: a text's length (keys, strings, numbers kept as
  // written) and a container's count alike, so that none is ever cut to the bits that fit.
  std::optional<std::uint32_t> head(Kind kind, std::uint64_t size) const {
    if (size > kLargestSize) return std::nullopt;
    return static_cast<std::uint32_t>(kind) | static_cast<std::uint32_t>(size << kSizeShift);
  }
  // The text is kept only once its node is accepted.
  bool text(Kind kind, const string_t& s, bool counted) {
    if (!add(kind, s.size(), document_.texts_.size(), counted)) return false;
    document_.texts_.append(s);
    return true;
  }
  bool wide(Kind kind, std::uint64_t number) {
    if (!add(kind, kWideNumber, document_.texts_.size(), /*counted=*/false)) return false;
    char bytes[sizeof number];
    std::memcpy(bytes, &number, sizeof number);
    document_.texts_.append(bytes, sizeof number);
    return true;
  }
  bool scalar(Kind kind, std::uint32_t payload) { return add(kind, 0, payload, /*counted=*/false); }
  bool add(Kind kind, std::uint64_t size, std::uint64_t payload, bool counted) {
    if (!counted && !open_.empty() && in_array()) ++open_.back().count;
    const auto packed = head(kind, size);
    if (!packed || payload > std::numeric_limits<std::uint32_t>::max() ||
        document_.count_ == std::numeric_limits<std::uint32_t>::max()) {
      too_large = document_.count_;
      return false;
    }
    document_.append({*packed, static_cast<std::uint32_t>(payload)});
    return true;
  }
  bool in_array() const {
    return static_cast<Kind>(document_.node(open_.back().index).head & kKindMask) == Kind::Array;
  }
  bool open(Kind kind) {
    if (open_.size() >= framework::limits::kJsonDepth) {
      too_deep = true;
      return false;
    }
    if (!add(kind, 0, 0, /*counted=*/false)) return false;
    open_.push_back({document_.count_ - 1, 0});
    return true;
  }
  bool close() {
    const Open done = open_.back();
    open_.pop_back();
    Document::Node& node = document_.node(done.index);
    const auto packed = head(static_cast<Kind>(node.head & kKindMask), done.count);
    if (!packed) {
      too_large = done.index;
      too_large_at_close = true;
      return false;
    }
    node.head = *packed;
    node.payload = document_.count_;
    return true;
  }

  Document& document_;
  std::vector<Open> open_;
};

Document::Document() { append({static_cast<std::uint32_t>(Kind::Null), 0}); }

std::uint32_t Document::append(Node fresh) {
  if ((count_ & (kChunkNodes - 1)) == 0 && (count_ >> kChunkBits) == chunks_.size()) {
    chunks_.push_back(std::make_unique_for_overwrite<Node[]>(kChunkNodes));
  }
  node(count_) = fresh;
  return count_++;
}

std::uint64_t Document::wide_number(const Node& node) const {
  if ((node.head >> kSizeShift) != kWideNumber) return node.payload;
  std::uint64_t number = 0;
  std::memcpy(&number, texts_.data() + node.payload, sizeof number);
  return number;
}

Kind Value::kind() const {
  if (!document_) return Kind::Null;
  return static_cast<Kind>(document_->node(index_).head & kKindMask);
}

bool Value::boolean() const { return document_ && document_->node(index_).payload != 0; }

std::int64_t Value::integer() const {
  if (!document_) return 0;
  const Document::Node& node = document_->node(index_);
  if ((node.head >> kSizeShift) != kWideNumber) {
    return static_cast<std::int32_t>(node.payload);
  }
  return static_cast<std::int64_t>(document_->wide_number(node));
}

std::uint64_t Value::unsigned_integer() const {
  return document_ ? document_->wide_number(document_->node(index_)) : 0;
}

std::string_view Value::text() const {
  const Kind k = kind();
  if (k != Kind::String && k != Kind::Float) return {};
  const Document::Node& node = document_->node(index_);
  return std::string_view(document_->texts_).substr(node.payload, node.head >> kSizeShift);
}

std::size_t Value::size() const {
  const Kind k = kind();
  if (k != Kind::Array && k != Kind::Object) return 0;
  return document_->node(index_).head >> kSizeShift;
}

std::uint32_t Value::next() const {
  const Kind k = kind();
  if (k == Kind::Array || k == Kind::Object) return document_->node(index_).payload;
  return index_ + 1;
}

Value::Items Value::items() const {
  if (kind() != Kind::Array) return Items(document_, 0, 0);
  return Items(document_, index_ + 1, next());
}

Value::Members Value::members() const {
  if (kind() != Kind::Object) return Members(document_, 0, 0);
  return Members(document_, index_ + 1, next());
}

Member Value::Members::iterator::operator*() const {
  return Member{Value(document_, index_).text(), Value(document_, index_ + 1)};
}

std::string Value::where() const {
  if (!document_ || document_->source_.empty()) return {};
  const std::string_view source = document_->source_;
  const ValueSpan span = value_span(source);
  const Kind k = kind();
  const bool container = k == Kind::Array || k == Kind::Object;
  return position_text(source, value_end_offset(source, span.begin, span.end, index_, container));
}

Result<Document> parse(std::string_view text, bool positions) {
  // nlohmann skips a byte-order mark silently; records must not.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("expected value at line 1 column 1");
  // Every position and count of a node has 32 bits.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return fail("text too large at line 1 column 0");
  }

  // Find where the one value ends so that trailing text gets its own, precise complaint.
  const auto [begin, end] = value_span(text);
  if (begin == end) return fail("EOF while parsing a value" + position_text(text, text.size()));
  // nlohmann would skip a byte-order mark here too.
  if (text.substr(begin).starts_with("\xEF\xBB\xBF")) {
    return fail("invalid JSON" + position_text(text, begin + 1));
  }

  // nlohmann takes a NUL byte for the end of its input; in JSON it is a character like any other
  // (valid nowhere outside a string, nor raw inside one), so "[1]\0junk" is no JSON text.
  const std::size_t nul = text.find('\0', begin);
  const std::size_t stop = nul < end ? nul : end;

  Document document;
  document.count_ = 0;
  // Decoded texts and wide numbers are never longer than the input, so one reservation serves the
  // whole read.
  document.texts_.reserve(stop - begin);
  DocumentBuilder builder(document);
  const bool ok = nlohmann::json::sax_parse(text.data() + begin, text.data() + stop, &builder,
                                            nlohmann::json::input_format_t::json, true);
  if (ok && stop < end) return fail("trailing characters" + position_text(text, stop + 1));
  if (ok) {
    if (positions) document.source_ = text;
    return document;
  }

  if (builder.too_deep) {
    return fail("recursion limit exceeded" +
                position_text(text, depth_limit_offset(text, framework::limits::kJsonDepth) + 1));
  }
  if (builder.too_large) {
    const std::size_t at =
        value_end_offset(text, begin, stop, *builder.too_large, builder.too_large_at_close);
    return fail("value too large" + position_text(text, at));
  }
  const std::size_t error_at =
      begin + (builder.error_position > 0 ? builder.error_position - 1 : 0);
  const bool at_end = stop == end && (builder.ended_early || builder.error_position > end - begin);
  const char* problem = builder.trailing ? "trailing characters"
                        : at_end         ? "EOF while parsing a value"
                                         : "invalid JSON";
  return fail(problem + position_text(text, error_at + 1));
}

namespace {

// Recursion is bounded by the depth limit that every document was read under.
void dump_into(Writer& writer, Value value) {
  switch (value.kind()) {
    case Kind::Null:
      writer.null();
      break;
    case Kind::Boolean:
      writer.boolean(value.boolean());
      break;
    case Kind::Integer:
      writer.raw(std::to_string(value.integer()));
      break;
    case Kind::Unsigned:
      writer.number(value.unsigned_integer());
      break;
    case Kind::Float:
      writer.raw(value.text());
      break;
    case Kind::String:
      writer.string(value.text());
      break;
    case Kind::Array:
      writer.begin_array();
      for (const Value item : value.items()) dump_into(writer, item);
      writer.end_array();
      break;
    case Kind::Object:
      writer.begin_object();
      for (const Member member : value.members()) {
        writer.key(member.key);
        dump_into(writer, member.value);
      }
      writer.end_object();
      break;
  }
}

}  // namespace

std::string dump(Value value) {
  Writer writer;
  dump_into(writer, value);
  return writer.take();
}

std::string describe(Value value) {
  switch (value.kind()) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return value.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::Integer:
      return "integer `" + std::to_string(value.integer()) + "`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(value.unsigned_integer()) + "`";
    case Kind::Float:
      return "floating point `" + std::string(value.text()) + "`";
    case Kind::String:
      return "string \"" + std::string(value.text()) + "\"";
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
  }
  return "value";
}

}  // namespace launcher::json
