/*
 * Declares the settings commands, which share one signature and return their answers directly.
 */
#pragma once

#include "commands/command.hpp"

namespace launcher::commands {

Answer get_settings(const ServiceConfig& config, const Arguments& arguments);
Answer save_settings(const ServiceConfig& config, const Arguments& arguments);

}  // namespace launcher::commands
