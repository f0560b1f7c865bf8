#include "framework/bounded_json.hpp"

#include <unordered_set>
#include <vector>

#include "framework/network_limits.hpp"

namespace framework {

BoundedJson parse_bounded_json(std::string_view text, RepeatedKeys repeated_keys) {
  using nlohmann::json;
  BoundedJson result;
  // The keys seen so far in each object still open, by the depth of the object.
  std::vector<std::unordered_set<std::string>> open_objects;
  const auto refused = [&result] { return result.too_deep || result.repeated_key.has_value(); };
  // Past a refusal every further value is dropped as it is read, so nothing deep is ever kept.
  const json::parser_callback_t check = [&](int depth, json::parse_event_t event, json& parsed) {
    const auto level = static_cast<std::size_t>(depth);
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && level >= limits::kJsonDepth) result.too_deep = true;
    if (refused() || repeated_keys == RepeatedKeys::KeepLast) return !refused();
    if (event == json::parse_event_t::object_start) {
      open_objects.resize(level + 1);
      open_objects[level].clear();
    } else if (event == json::parse_event_t::key && level >= 1 && level <= open_objects.size()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!open_objects[level - 1].insert(key).second) result.repeated_key = key;
    }
    return !refused();
  };
  result.value = json::parse(text, check, /*allow_exceptions=*/false);
  if (refused()) result.value = json(json::value_t::discarded);
  return result;
}

}  // namespace framework
