#include "core/records/auth_response.hpp"

namespace launcher {

using json::optional;
using json::required;

Status read(const json::Value& value, AuthResponse& out) {
  // The server's array form may leave out the role, but nothing before it.
  constexpr std::size_t kLeastArrayItems = 5;
  return json::read_struct(
      value, "AuthResponse",
      {required("message", out.message), required("playerId", out.playerId),
       required("username", out.username), required("token", out.token),
       optional("selectedSkinName", out.selectedSkinName), optional("role", out.role)},
      kLeastArrayItems);
}

void write(json::Writer& writer, const AuthResponse& response) {
  // Laid out by hand: one line per key, as in the written JSON.
  // clang-format off
  writer.begin_object()
      .key("message").string(response.message)
      .key("playerId").string(response.playerId)
      .key("username").string(response.username)
      .key("token").string(response.token)
      .key("selectedSkinName").optional_string(response.selectedSkinName)
      .key("role").optional_string(response.role)
      .end_object();
  // clang-format on
}

}  // namespace launcher
