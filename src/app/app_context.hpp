#pragma once
// Everything the shell needs from the build, put together once at start-up.

#include "framework/context.hpp"

namespace launcher::app {

framework::Context generate_app_context(framework::AssetTable assets);

// The updater's section of the configuration: {"endpoints":[the feed],"pubkey":the key}.
std::string updater_config_json();

}  // namespace launcher::app
