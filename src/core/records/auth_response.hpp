#pragma once
// The API server's answer to a successful login, registration or token refresh.

#include <optional>
#include <string>

#include "core/json/record_reader.hpp"
#include "core/json/writer.hpp"

namespace launcher {

struct AuthResponse {
  std::string message;
  std::string playerId;
  std::string username;
  std::string token;
  std::optional<std::string> selectedSkinName;
  std::optional<std::string> role;
};

Status read(const json::Value& value, AuthResponse& out);

// All six keys in field order; an absent value is written as null.
void write(json::Writer& writer, const AuthResponse& response);

}  // namespace launcher
