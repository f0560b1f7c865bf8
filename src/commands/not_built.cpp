// Commands whose services have not landed yet answer a plain error instead of nothing.
#include "commands/auth.hpp"
#include "commands/game.hpp"
#include "commands/settings.hpp"

namespace launcher::commands {
namespace {

// Going through `failed` gives the text the form of a service error, such as "Verify failed: this
// command is not built yet".
Answer not_built(std::string_view prefix) {
  return failed(prefix, Error{"this command is not built yet"});
}

}  // namespace

Answer check_for_updates(const ServiceConfig&, const Arguments&) {
  return not_built("Failed to check for updates: ");
}
Answer install_or_update(const ServiceConfig&, const Arguments&) {
  return not_built("Install/update failed: ");
}
// Null is a success reply, so the page sees a cancel that worked rather than an error.
Answer cancel_download(const ServiceConfig&, const Arguments&) { return reply_null(); }
Answer verify_files(const ServiceConfig&, const Arguments&) { return not_built("Verify failed: "); }
Answer launch_game(const ServiceConfig&, const Arguments&) {
  return not_built("Failed to launch game: ");
}
Answer login(const ServiceConfig&, const Arguments& arguments) {
  // The arguments are still decoded and then discarded: a call without `username` gets the bare
  // refusal, and only a complete one gets the prefixed error below.
  for (const char* key : {"username", "password"}) {
    if (auto text = arguments.required_text(key); !text) return refused(text.error());
  }
  return not_built("Login failed: ");
}
Answer register_user(const ServiceConfig&, const Arguments& arguments) {
  // Keys are checked in this order, so the first bad one gives the refusal.
  for (const char* key : {"username", "email", "password"}) {
    if (auto text = arguments.required_text(key); !text) return refused(text.error());
  }
  return not_built("Registration failed: ");
}
Answer logout(const ServiceConfig&, const Arguments&) { return not_built("Logout failed: "); }
// `token` is not read, so a call that lacks it gets this same error and no refusal.
Answer refresh_token(const ServiceConfig&, const Arguments&) {
  return not_built("Token refresh failed: ");
}
// Answers with success and JSON null, so the caller must expect no settings record.
Answer get_settings(const ServiceConfig&, const Arguments&) { return reply_null(); }
Answer save_settings(const ServiceConfig&, const Arguments&) {
  return not_built("Failed to save settings: ");
}

}  // namespace launcher::commands
