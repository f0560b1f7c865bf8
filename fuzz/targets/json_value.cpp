// The strict JSON reader under every record, against a second JSON library. Properties: it
// accepts exactly the JSON texts that the other accepts, except three that it must refuse and the
// other does not (a byte-order mark, a NUL byte, which the other takes for the end of the input,
// and nesting deeper than the reader's limit); and what it writes back reads back to the same
// text.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/json/value.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = launcher::json::parse(text);
  const std::size_t first = text.find_first_not_of(" \t\n\r");
  const bool has_bom =
      first != std::string_view::npos && text.substr(first).starts_with("\xEF\xBB\xBF");
  const bool has_nul = text.find('\0') != std::string_view::npos;
  const bool other_accepts = !has_bom && !has_nul && nlohmann::json::accept(text);
  if (!value) {
    if (value.error().message.starts_with("recursion limit exceeded")) return 0;
    fuzz::require(!other_accepts, "a valid JSON text is read");
    return 0;
  }
  fuzz::require(other_accepts, "only valid JSON text is read");
  const std::string compact = launcher::json::dump(*value);
  auto again = launcher::json::parse(compact);
  fuzz::require(again.has_value(), "written JSON reads back");
  fuzz::require(launcher::json::dump(*again) == compact, "written JSON is stable");
  return 0;
}
