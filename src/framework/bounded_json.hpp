#pragma once
// nlohmann's reader with the network's nesting limit, for text the shell does not trust (the
// update feed, messages from the page). Its parser keeps no recursion of its own, but copying,
// writing and comparing the tree it builds do; deeper text is refused before it is built.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace framework {

// nlohmann keeps the last of a repeated key. Records read from the network refuse one, as every
// record reader of the launcher does; messages the page makes with JSON.stringify cannot repeat
// one, and a refused message would have no id left to be answered by.
enum class RepeatedKeys { KeepLast, Refuse };

struct BoundedJson {
  nlohmann::json value;  // discarded when the text is no JSON, nests too deep or repeats a key
  bool too_deep = false;
  std::optional<std::string> repeated_key;  // the first key that an object held twice
};

BoundedJson parse_bounded_json(std::string_view text, RepeatedKeys repeated_keys);

}  // namespace framework
