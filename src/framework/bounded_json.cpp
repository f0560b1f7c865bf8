#include "framework/bounded_json.hpp"

#include "framework/network_limits.hpp"

namespace framework {

BoundedJson parse_bounded_json(std::string_view text) {
  using nlohmann::json;
  BoundedJson result;
  // Past the limit every further value is dropped as it is read, so nothing deep is ever kept.
  const json::parser_callback_t limit_depth = [&result](int depth, json::parse_event_t event,
                                                        json&) {
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && static_cast<std::size_t>(depth) >= limits::kJsonDepth) result.too_deep = true;
    return !result.too_deep;
  };
  result.value = json::parse(text, limit_depth, /*allow_exceptions=*/false);
  if (result.too_deep) result.value = json(json::value_t::discarded);
  return result;
}

}  // namespace framework
