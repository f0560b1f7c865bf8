#pragma once
// "shell": opens web and mail addresses in the desktop's default handler. Nothing else: no
// program is ever run on the page's behalf.

#include <memory>
#include <string_view>

#include "framework/plugin.hpp"

namespace framework {

// http://, https://, mailto: and tel: addresses without white space or control characters.
bool is_openable_url(std::string_view url);

std::unique_ptr<Plugin> make_shell_plugin();

}  // namespace framework
