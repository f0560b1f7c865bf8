#pragma once
// Where a value of a JSON text ends, found again only when an error names it: the document keeps
// no position per value, so that a body of tiny values costs no more than it must.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::json {

// The part of a text that holds its one value: blanks, tabs, line feeds and carriage returns
// around it left out.
struct ValueSpan {
  std::size_t begin;
  std::size_t end;
};
ValueSpan value_span(std::string_view text);

// " at line L column C" for the byte at `offset` (the column counts the bytes before it).
std::string position_text(std::string_view text, std::size_t offset);

// Reads `text` from `begin` to `stop` again, counting values as the document numbers them (keys
// included), and answers how far the reader had got when value `index` was read, or, for a
// container with `at_close`, when it was closed.
std::size_t value_end_offset(std::string_view text, std::size_t begin, std::size_t stop,
                             std::uint32_t index, bool at_close);

}  // namespace launcher::json
