#include "services/settings_service.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/os_error.hpp"
#include "platform/file_replace.hpp"

namespace launcher::settings_service {
namespace {

constexpr char kSettingsFileName[] = "launcher_settings.json";

Result<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(last_os_error_text());
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return fail(last_os_error_text());
  return content.str();
}

}  // namespace

LauncherSettings launcher_settings_default(const ServiceConfig& config) {
  LauncherSettings settings;
  settings.server_url = api_origin(config);
  return settings;
}

Result<std::string> settings_path(const ServiceConfig& config) {
  auto folder = app_data_folder(config);
  if (!folder) return folder;
  return *folder + "/" + kSettingsFileName;
}

Result<LauncherSettings> load_settings(const ServiceConfig& config) {
  auto path = settings_path(config);
  if (!path) return std::unexpected(path.error());
  std::error_code unreachable;
  [[maybe_unused]] const auto metadata = std::filesystem::status(*path, unreachable);
  if (unreachable) return launcher_settings_default(config);

  auto text = read_whole_file(*path);
  if (!text) return std::unexpected(text.error());
  return json::decode_text<LauncherSettings>(*text);
}

Status store_settings(const ServiceConfig& config, const LauncherSettings& settings) {
  auto path = settings_path(config);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(*path).parent_path(), error);
  if (error) return fail(os_error_text(error.value()));
  return platform::replace_file(*path, json::to_json(settings, json::Writer::Style::Pretty),
                                platform::FileAccess::Default);
}

}  // namespace launcher::settings_service
