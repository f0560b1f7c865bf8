#pragma once
// nlohmann's reader with the network's nesting limit, for text the shell does not trust (the
// update feed, messages from the page). Its parser keeps no recursion of its own, but copying,
// writing and comparing the tree it builds do; deeper text is refused before it is built.

#include <nlohmann/json.hpp>
#include <string_view>

namespace framework {

struct BoundedJson {
  nlohmann::json value;  // discarded when the text is no JSON or nests too deep
  bool too_deep = false;
};

BoundedJson parse_bounded_json(std::string_view text);

}  // namespace framework
