/*
 * Declares the commands on the game and its installation. Most return their answer as a `Handler`
 * does; `launch_game` takes a `Reply` instead, and the dispatcher tells the two kinds apart by
 * that signature.
 */
#pragma once

#include "commands/command.hpp"

namespace launcher::commands {

Answer check_version(const ServiceConfig& config, const Arguments& arguments);
Answer get_install_path(const ServiceConfig& config, const Arguments& arguments);
Answer check_for_updates(const ServiceConfig& config, const Arguments& arguments);
Answer install_or_update(const ServiceConfig& config, const Arguments& arguments);
Answer cancel_download(const ServiceConfig& config, const Arguments& arguments);
Answer verify_files(const ServiceConfig& config, const Arguments& arguments);
// Answers when the game has ended.
void launch_game(const ServiceConfig& config, const Arguments& arguments, Reply reply);

}  // namespace launcher::commands
