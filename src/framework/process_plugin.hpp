#pragma once
// "process": ends the program with a code, or restarts it.

#include <memory>

#include "framework/plugin.hpp"

namespace framework {

std::unique_ptr<Plugin> make_process_plugin();

}  // namespace framework
