#pragma once
// Protection of a small secret, the player's token, for the current user: only that user can turn
// the protected bytes back into the text. Windows uses CryptProtectData; POSIX systems use
// AES-256-GCM under a key that the desktop's Secret Service keeps for the user.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace launcher::platform {

Result<std::string> protect_for_current_user(std::string_view text);

// The launcher itself never reads a protected token back; tests do.
Result<std::string> unprotect_for_current_user(std::string_view protected_bytes);

}  // namespace launcher::platform
