#pragma once
// The launcher's own settings, kept in "launcher_settings.json".

#include <string>

#include "core/json/record_reader.hpp"
#include "core/json/writer.hpp"

namespace launcher {

struct LauncherSettings {
  std::string server_url;
  std::string install_path;
  bool auto_update = true;
  bool remember_me = false;
  std::string language = "en";
};

// Every key is required, in the object and in the five-value array form.
Status read(const json::Value& value, LauncherSettings& out);

void write(json::Writer& writer, const LauncherSettings& settings);

}  // namespace launcher
