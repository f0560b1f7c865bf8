/*
 * Turns places in a JSON text into the offsets, lines and columns that error messages show. To
 * find a value's end, nlohmann's SAX parser reads the text again: TrackingIterator feeds it bytes
 * and writes its progress through a pointer, which EndFinder reads when a parser event arrives.
 * EndFinder numbers values in event order and ends the parse by returning false once the wanted
 * one is reached. The remaining functions trim a text to its value and convert an offset to line
 * and column.
 */
#include "core/json/position.hpp"

#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>

namespace launcher::json {
namespace {

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the input for the parser while telling the finder how far it got.
class TrackingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // Copies share one mirror, so progress stays visible outside even though the parser advances its
  // own copy.
  TrackingIterator(const char* at, const char** mirror) : at_(at), mirror_(mirror) {}
  reference operator*() const { return *at_; }
  TrackingIterator& operator++() {
    ++at_;
    *mirror_ = at_;
    return *this;
  }
  TrackingIterator operator++(int) {
    TrackingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** mirror_;
};

// Counts the parser's values as the document builder does and stops at the one asked for.
class EndFinder final : public nlohmann::json_sax<nlohmann::json> {
 public:
  EndFinder(std::uint32_t index, bool at_close, const char* begin, const char** at)
      : target_(index), at_close_(at_close), begin_(begin), at_(at) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return false; }
  bool key(string_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

  std::optional<std::size_t> found;

 private:
  bool value() {
    if (count_++ != target_) return true;
    if (!at_close_) {
      found = static_cast<std::size_t>(*at_ - begin_);
      return false;
    }
    // open() raises depth_ only after this call, hence the + 1. In [1,[2]] the inner array has
    // index 2 and is met at depth 1, so the target is 2; its closing bracket then yields offset 6,
    // just past it.
    target_depth_ = depth_ + 1;
    return true;
  }
  bool open() {
    if (!value()) return false;
    ++depth_;
    return true;
  }
  bool close() {
    if (target_depth_ != 0 && depth_ == target_depth_) {
      found = static_cast<std::size_t>(*at_ - begin_);
      return false;
    }
    --depth_;
    return true;
  }

  std::uint32_t target_;
  bool at_close_;
  const char* begin_;
  const char** at_;
  std::uint64_t count_ = 0;
  std::size_t depth_ = 0;
  std::size_t target_depth_ = 0;  // the depth inside the container asked for, once it is open
};

}  // namespace

ValueSpan value_span(std::string_view text) {
  // A text of blanks alone shrinks to {0, 0}, the empty span that parse() tests for.
  std::size_t end = text.size();
  while (end > 0 && is_json_space(text[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && is_json_space(text[begin])) ++begin;
  return {begin, end};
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

std::size_t value_end_offset(std::string_view text, std::size_t begin, std::size_t stop,
                             std::uint32_t index, bool at_close) {
  const char* at = text.data() + begin;
  // The finder measures from text.data(), not from `begin`, so its offset can go straight to
  // position_text.
  EndFinder finder(index, at_close, text.data(), &at);
  nlohmann::json::sax_parse(TrackingIterator(text.data() + begin, &at),
                            TrackingIterator(text.data() + stop, &at), &finder,
                            nlohmann::json::input_format_t::json, true);
  // If the parse ends before the value is found, `stop` is the answer.
  return finder.found.value_or(stop);
}

}  // namespace launcher::json
