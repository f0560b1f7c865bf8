#pragma once
// A JSON document that keeps every member of an object in order, repeated keys included, so that
// record readers can refuse a key that occurs twice. Numbers keep the form they were written in.
//
// The document is flat: one 8-byte node per value (and per key) in fixed-size chunks, and one
// buffer for every text and every number too wide for a node, so that reading costs a small
// multiple of the input whatever its shape and nothing is ever freed or walked recursively. No
// position is kept per value: an error finds its value's position again by reading the text once
// more. `Value` is a cheap view into it, valid while the document lives.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace launcher::json {

enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };

class Document;
struct Member;
Result<Document> parse(std::string_view text, bool positions);

class Value {
 public:
  Value() = default;  // null, outside any document

  Kind kind() const;
  bool boolean() const;
  std::int64_t integer() const;            // Kind::Integer: a negative whole number (or minus zero)
  std::uint64_t unsigned_integer() const;  // Kind::Unsigned
  // Kind::String: the decoded text; Kind::Float: the number as written.
  std::string_view text() const;
  std::size_t size() const;  // the number of items or members

  class Items;
  class Members;
  Items items() const;      // Kind::Array, in document order
  Members members() const;  // Kind::Object, in document order

  // " at line L column C" when the document was read to report positions, else empty. Found by
  // reading the text again: only errors ask.
  std::string where() const;

 private:
  friend class Document;
  Value(const Document* document, std::uint32_t index) : document_(document), index_(index) {}
  std::uint32_t next() const;  // the index after this value and everything inside it

  const Document* document_ = nullptr;
  std::uint32_t index_ = 0;
};

struct Member {
  std::string_view key;
  Value value;
};

class Value::Items {
 public:
  class iterator {
   public:
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    Value operator*() const { return Value(document_, index_); }
    iterator& operator++() {
      index_ = Value(document_, index_).next();
      return *this;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    friend class Items;
    iterator(const Document* document, std::uint32_t index) : document_(document), index_(index) {}
    const Document* document_;
    std::uint32_t index_;
  };
  iterator begin() const { return {document_, first_}; }
  iterator end() const { return {document_, end_}; }

 private:
  friend class Value;
  Items(const Document* document, std::uint32_t first, std::uint32_t end)
      : document_(document), first_(first), end_(end) {}
  const Document* document_;
  std::uint32_t first_;
  std::uint32_t end_;
};

class Value::Members {
 public:
  class iterator {
   public:
    using value_type = Member;
    using difference_type = std::ptrdiff_t;
    Member operator*() const;
    iterator& operator++() {
      index_ = Value(document_, index_ + 1).next();
      return *this;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    friend class Members;
    iterator(const Document* document, std::uint32_t index) : document_(document), index_(index) {}
    const Document* document_;
    std::uint32_t index_;  // the key's node; its value follows it
  };
  iterator begin() const { return {document_, first_}; }
  iterator end() const { return {document_, end_}; }

 private:
  friend class Value;
  Members(const Document* document, std::uint32_t first, std::uint32_t end)
      : document_(document), first_(first), end_(end) {}
  const Document* document_;
  std::uint32_t first_;
  std::uint32_t end_;
};

class Document {
 public:
  Document();  // holds one null
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  Value root() const { return Value(this, 0); }

 private:
  friend class Value;
  friend class DocumentBuilder;
  friend Result<Document> parse(std::string_view text, bool positions);
  struct Node {
    std::uint32_t head;     // kind in the low 4 bits; above them a text's length, a count of
                            // children, or for a number whether it lies in `texts_`
    std::uint32_t payload;  // small number, position in `texts_`, or a container's end index
  };
  static_assert(sizeof(Node) == 8, "a value of two bytes of text would cost more than 4 times");
  static constexpr unsigned kChunkBits = 13;  // 64 KiB chunks: small documents stay small
  static constexpr std::uint32_t kChunkNodes = 1u << kChunkBits;

  const Node& node(std::uint32_t index) const {
    return chunks_[index >> kChunkBits][index & (kChunkNodes - 1)];
  }
  Node& node(std::uint32_t index) {
    return chunks_[index >> kChunkBits][index & (kChunkNodes - 1)];
  }
  std::uint32_t append(Node node);
  std::uint64_t wide_number(const Node& node) const;

  std::vector<std::unique_ptr<Node[]>> chunks_;
  std::uint32_t count_ = 0;
  std::string texts_;
  std::string_view source_;  // set while a reader wants positions in its errors
};

// Reads exactly one JSON value. Only blank, tab, line feed and carriage return may surround it; a
// byte-order mark is refused; nesting deeper than the network limit is refused. Errors read like
// "trailing characters at line 1 column 5". A text of 4 GiB or more is refused. With
// `positions`, record errors found in the document name their line and column too; `text` must
// then outlive the document's use.
Result<Document> parse(std::string_view text, bool positions);
inline Result<Document> parse(std::string_view text) { return parse(text, false); }

// Writes a value back as compact JSON, members in their order (repeated keys included).
std::string dump(Value value);
inline std::string dump(const Document& document) { return dump(document.root()); }

// The way a value is named in type errors: `integer \`5\``, `string "a"`, `null`, `map` ...
std::string describe(Value value);

}  // namespace launcher::json
