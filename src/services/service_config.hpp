#pragma once
// What the services take from outside: the program fills it from the build settings, the
// command-line tool and the tests from their options.

#include <chrono>
#include <optional>
#include <string>

#include "core/http/client.hpp"
#include "core/result.hpp"

namespace launcher {

struct ServiceConfig {
  std::string api_base_url;  // the API server's origin followed by "/api"
  http::Options http;
  std::optional<std::string> local_data_folder;  // replaces the per-user local data folder
  // A file transfer that receives no byte for this long fails.
  std::chrono::milliseconds download_read_timeout{std::chrono::seconds(60)};
};

// The launcher's own data folder: the local data folder joined with "TallGrove".
Result<std::string> app_data_folder(const ServiceConfig& config);

// The API server's origin: `api_base_url` without its trailing "/api".
std::string api_origin(const ServiceConfig& config);

}  // namespace launcher
