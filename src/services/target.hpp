#pragma once

#include <optional>
#include <string>

namespace launcher {

// Exactly "server" selects the dedicated server; anything else, absence included, the client.
inline const char* normalize_target(const std::optional<std::string>& target) {
  return target && *target == "server" ? "server" : "client";
}

}  // namespace launcher
