#pragma once
// Everything the application fixes at build time for the shell, handed over once to the run.

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "framework/assets.hpp"
#include "framework/permissions.hpp"

namespace framework {

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // a page of the embedded assets
  std::string title;
  int width = 1024;  // inner size, logical pixels
  int height = 768;
  int min_width = 800;
  int min_height = 600;
  bool center = true;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focused = true;
  bool zoom_hotkeys = false;
  bool file_drops_to_page = false;  // false: dropped files never reach the page
  bool private_browsing = false;    // false: storage kept in the data folder between runs
  // What the window and the web view paint until the page has painted itself: the page's own
  // ground colour, so that no light frame shows first (a CSS colour text).
  std::string background = "#0c0f08";
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // rows from the top, 4 bytes a pixel; referenced, not copied
};

struct PackageInfo {
  std::string name;
  std::string version;
};

struct Context {
  std::string identifier;  // reverse-domain; names the web view's data folder
  std::string product_name;
  WindowSettings window;
  WindowIcon window_icon;
  AssetTable assets;
  PermissionList permissions;
  // The JSON text of each plug-in's section, by plug-in name ("updater" → {"endpoints":…}).
  std::map<std::string, std::string, std::less<>> plugin_config;
  PackageInfo package;
};

}  // namespace framework
