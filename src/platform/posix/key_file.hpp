#pragma once
// The token key where no Secret Service answers: a file that only the user can read, in the
// user's configuration folder, far from the token in the data folder.

#include <string>

#include "core/result.hpp"
#include "platform/posix/secret_key.hpp"

namespace launcher::platform::posix {

// $XDG_CONFIG_HOME when it is absolute, else $HOME/.config, joined with "TallGrove".
Result<std::string> key_file_folder();

// The key of the file in `folder`, made on first use (folder 0700, file 0600).
Result<SecretKey> load_or_create_key_file(const std::string& folder);

// The key of an existing file; refused unless the file is the user's own and private to them.
Result<SecretKey> load_key_file(const std::string& folder);

}  // namespace launcher::platform::posix
