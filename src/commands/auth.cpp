/*
 * Runs the account commands: each decodes what it needs, calls the auth service and turns the
 * result into an answer. A bad argument returns early with the bare refusal, before the service is
 * called, whereas a service failure gets the command's prefix. Commands that yield an
 * `AuthResponse` finish in `answer`; `logout` has no record to send and replies null.
 */
#include "commands/auth.hpp"

#include "commands/error_prefixes.hpp"
#include "services/auth_service.hpp"

namespace launcher::commands {
namespace {

Answer answer(std::string_view prefix, const Result<AuthResponse>& response) {
  if (!response) return failed(prefix, response.error());
  return reply(*response);
}

}  // namespace

Answer login(const ServiceConfig& config, const Arguments& arguments) {
  auto username = arguments.required_text("username");
  if (!username) return refused(username.error());
  auto password = arguments.required_text("password");
  if (!password) return refused(password.error());
  return answer(prefix::kLogin, auth_service::login(config, *username, *password));
}

// The first bad argument decides the refusal: if both `email` and `password` are missing, the page
// hears only of `email`.
Answer register_user(const ServiceConfig& config, const Arguments& arguments) {
  auto username = arguments.required_text("username");
  if (!username) return refused(username.error());
  auto email = arguments.required_text("email");
  if (!email) return refused(email.error());
  auto password = arguments.required_text("password");
  if (!password) return refused(password.error());
  return answer(prefix::kRegister,
                auth_service::register_user(config, *username, *email, *password));
}

Answer logout(const ServiceConfig& config, const Arguments&) {
  if (auto removed = auth_service::logout(config); !removed) {
    return failed(prefix::kLogout, removed.error());
  }
  return reply_null();
}

Answer refresh_token(const ServiceConfig& config, const Arguments& arguments) {
  auto token = arguments.required_text("token");
  if (!token) return refused(token.error());
  return answer(prefix::kRefreshToken, auth_service::refresh_token(config, *token));
}

}  // namespace launcher::commands
