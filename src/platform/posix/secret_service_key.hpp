#pragma once
// The token key kept for the user by the desktop's Secret Service, under a schema of the
// launcher's own. An error means that no Secret Service answered (no session bus, no service, a
// locked or failing keyring).

#include <optional>

#include "core/result.hpp"
#include "platform/posix/secret_key.hpp"

namespace launcher::platform::posix {

// Empty when the service answered but holds no key of the launcher yet.
Result<std::optional<SecretKey>> lookup_secret_service_key();

Status store_secret_service_key(const SecretKey& key);

}  // namespace launcher::platform::posix
