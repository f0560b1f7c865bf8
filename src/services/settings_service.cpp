#include "services/settings_service.hpp"

#include <filesystem>

#include "core/os_error.hpp"
#include "core/utf8.hpp"
#include "framework/network_limits.hpp"
#include "platform/file_replace.hpp"
#include "platform/files.hpp"

namespace launcher::settings_service {
namespace {

constexpr char kSettingsFileName[] = "launcher_settings.json";

// The file system's own error when reading fails (a folder in the file's place gives "Is a
// directory"), so that the diagnostic names the fault rather than what an empty read parses as.
// The file is no larger than any small answer from the network may be: a bigger one is unreadable
// and the defaults stand in.
Result<std::string> read_whole_file(const std::string& path) {
  auto content = platform::read_file(path, framework::limits::kSmallBodyBytes);
  if (!content) return content;
  if (!is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
  return content;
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

  // A pipe or a device in the file's place fails here instead of blocking the command.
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
