#pragma once
// The prefix of each command's error text, in one place for its handler and for the edge of its
// task, which puts it before anything the task throws. The last three commands never fail on
// their own; their prefixes only ever introduce such a fault.

#include <string_view>

namespace launcher::commands::prefix {

inline constexpr std::string_view kLogin = "Login failed: ";
inline constexpr std::string_view kRegister = "Registration failed: ";
inline constexpr std::string_view kLogout = "Logout failed: ";
inline constexpr std::string_view kRefreshToken = "Token refresh failed: ";
inline constexpr std::string_view kCheckVersion = "Failed to check version: ";
inline constexpr std::string_view kCheckForUpdates = "Failed to check for updates: ";
inline constexpr std::string_view kInstallOrUpdate = "Install/update failed: ";
inline constexpr std::string_view kVerifyFiles = "Verify failed: ";
inline constexpr std::string_view kLaunchGame = "Failed to launch game: ";
inline constexpr std::string_view kSaveSettings = "Failed to save settings: ";

inline constexpr std::string_view kGetInstallPath = "Failed to get install path: ";
inline constexpr std::string_view kCancelDownload = "Failed to cancel download: ";
inline constexpr std::string_view kGetSettings = "Failed to get settings: ";

}  // namespace launcher::commands::prefix
