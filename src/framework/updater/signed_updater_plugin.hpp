#pragma once
// "updater" for real: offers builds from the signed feed of the configuration and installs one
// only after its signature verified against the configured key.

#include <memory>
#include <optional>
#include <string>

#include "framework/updater_plugin.hpp"

namespace framework {

// `extra_ca_file` is for test builds whose feed runs on loopback; the shipped program passes none.
std::unique_ptr<Plugin> make_signed_updater_plugin(std::optional<std::string> extra_ca_file = {});

}  // namespace framework
