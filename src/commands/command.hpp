#pragma once

#include "commands/answer.hpp"
#include "commands/arguments.hpp"
#include "services/service_config.hpp"

namespace launcher::commands {

// Every command handler: decode the arguments, call a service, add the prefix.
using Handler = Answer (*)(const ServiceConfig& config, const Arguments& arguments);

}  // namespace launcher::commands
