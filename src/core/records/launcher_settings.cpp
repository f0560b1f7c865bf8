#include "core/records/launcher_settings.hpp"

namespace launcher {

using json::required;

Status read(const json::Value& value, LauncherSettings& out) {
  return json::read_struct(
      value, "LauncherSettings",
      {required("server_url", out.server_url), required("install_path", out.install_path),
       required("auto_update", out.auto_update), required("remember_me", out.remember_me),
       required("language", out.language)});
}

void write(json::Writer& writer, const LauncherSettings& settings) {
  // Laid out by hand: one line per key, as in the written JSON.
  // clang-format off
  writer.begin_object()
      .key("server_url").string(settings.server_url)
      .key("install_path").string(settings.install_path)
      .key("auto_update").boolean(settings.auto_update)
      .key("remember_me").boolean(settings.remember_me)
      .key("language").string(settings.language)
      .end_object();
  // clang-format on
}

}  // namespace launcher
