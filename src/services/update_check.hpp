#pragma once
// "check_for_updates": what an install or update of a target would do, without changing the disk.

#include <optional>
#include <string>
#include <string_view>

#include "core/progress_sink.hpp"
#include "core/records/update_check.hpp"
#include "core/result.hpp"
#include "services/service_config.hpp"

namespace launcher::game_service {

// Fetches every package's manifest and diffs it with the cached one first, then checks the listed
// files on disk against one total, so the "checking" progress runs once across all packages.
Result<UpdateCheckResult> check_for_updates(const ServiceConfig& config,
                                            std::string_view install_path,
                                            const std::optional<std::string>& target,
                                            ProgressSink& sink);

}  // namespace launcher::game_service
