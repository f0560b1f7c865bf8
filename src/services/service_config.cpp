/*
 * Derives the data folder's path and the server's origin from the configuration; only the
 * platform's folder lookup can fail.
 */
#include "services/service_config.hpp"

#include "platform/app_data_folder.hpp"

namespace launcher {

Result<std::string> app_data_folder(const ServiceConfig& config) {
  Result<std::string> base = config.local_data_folder
                                 ? Result<std::string>(*config.local_data_folder)
                                 : platform::local_app_data_folder();
  if (!base) return base;
  std::string folder = std::move(*base);
  // "/data" and "/data/" both end as "/data/TallGrove".
  if (!folder.ends_with('/')) folder += '/';
  return folder + "TallGrove";
}

std::string api_origin(const ServiceConfig& config) {
  std::string_view base = config.api_base_url;
  // A base ending in "/api/" stays whole.
  if (base.ends_with("/api")) base.remove_suffix(4);
  return std::string(base);
}

}  // namespace launcher
