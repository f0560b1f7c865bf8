/*
 * Declares the account commands with the plain `Handler` signature, so the returned value is the
 * whole answer to the call.
 */
#pragma once

#include "commands/command.hpp"

namespace launcher::commands {

Answer login(const ServiceConfig& config, const Arguments& arguments);
Answer register_user(const ServiceConfig& config, const Arguments& arguments);
Answer logout(const ServiceConfig& config, const Arguments& arguments);
Answer refresh_token(const ServiceConfig& config, const Arguments& arguments);

}  // namespace launcher::commands
