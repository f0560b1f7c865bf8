#pragma once

#include <functional>

#include "commands/answer.hpp"
#include "commands/arguments.hpp"
#include "services/service_config.hpp"

namespace launcher::commands {

// Every command handler: decode the arguments, call a service, add the prefix.
using Handler = Answer (*)(const ServiceConfig& config, const Arguments& arguments);

// A command whose answer comes after its task has ended (the game launch answers when the game
// ends): it hands `reply` on and calls it once, from whichever thread finishes the work, so no
// worker of the runtime waits for it.
using Reply = std::move_only_function<void(Answer)>;
using DeferredHandler = void (*)(const ServiceConfig& config, const Arguments& arguments,
                                 Reply reply);

}  // namespace launcher::commands
