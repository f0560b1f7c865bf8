#pragma once
// The API server's game catalogue and the file store's manifests.

#include <optional>
#include <string>

#include "core/records/catalogue.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

Result<GameVersion> get_version(const ServiceConfig& config, const std::optional<std::string>& target);

}  // namespace launcher::game_service
