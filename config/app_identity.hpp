#pragma once
// The launcher's identity and its one window, fixed at build time. The deployment's own values
// (API origin, update host and key) are build settings in build_settings.hpp.

#include "build_settings.hpp"

namespace launcher::identity {

inline constexpr char kProductName[] = "Halcyon Ironhold Launcher";
inline constexpr char kVersion[] = "0.1.0";
inline constexpr char kIdentifier[] = "com.tallgrove.launcher";
inline constexpr char kPackageName[] = "tallgrove-launcher";
inline constexpr char kAuthors[] = "tallgrove";
inline constexpr char kWindowTitle[] = "Halcyon Ironhold: Glass Harbor \u2014 Launcher";
inline constexpr char kDescription[] = "Halcyon Ironhold: Glass Harbor \u2014 Launcher";

inline constexpr char kWindowLabel[] = "main";
inline constexpr char kWindowUrl[] = "index.html";
inline constexpr int kWindowWidth = 1024;
inline constexpr int kWindowHeight = 768;
inline constexpr int kWindowMinWidth = 800;
inline constexpr int kWindowMinHeight = 600;

inline constexpr char kUpdateFeedPath[] = "/game-files/launcher/update.json";

}  // namespace launcher::identity
