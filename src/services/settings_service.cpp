#include "services/settings_service.hpp"

#include <filesystem>

#include "core/os_error.hpp"
#include "platform/file_replace.hpp"
#include "platform/files.hpp"

namespace launcher::settings_service {
namespace {

constexpr char kSettingsFileName[] = "launcher_settings.json";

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

  // A pipe or a device in the file's place fails here instead of blocking the command.
  auto text = platform::read_file(*path);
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
