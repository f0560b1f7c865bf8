/*
 * Answers the account commands with a not-built error behind each one's prefix. `login` and
 * `register_user` first decode their required texts, so a bad argument is refused without a
 * prefix; `logout` and `refresh_token` read none.
 */
#include "commands/auth.hpp"
#include "commands/not_built.hpp"

namespace launcher::commands {

Answer login(const ServiceConfig&, const Arguments& arguments) {
  for (const char* key : {"username", "password"}) {
    if (auto text = arguments.required_text(key); !text) return refused(text.error());
  }
  return not_built("Login failed: ");
}
Answer register_user(const ServiceConfig&, const Arguments& arguments) {
  for (const char* key : {"username", "email", "password"}) {
    if (auto text = arguments.required_text(key); !text) return refused(text.error());
  }
  return not_built("Registration failed: ");
}
Answer logout(const ServiceConfig&, const Arguments&) { return not_built("Logout failed: "); }
Answer refresh_token(const ServiceConfig&, const Arguments&) {
  return not_built("Token refresh failed: ");
}

}  // namespace launcher::commands
