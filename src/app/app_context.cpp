/*
 * Gathers the build's constants into the one context that the shell starts from: identity, window,
 * icon, page assets, allowed commands and updater settings. The updater's settings travel as JSON
 * text filed under the plugin's name.
 */
#include "app/app_context.hpp"

#include "app_identity.hpp"
#include "build_settings.hpp"
#include "core/json/writer.hpp"
#include "framework/updater/updater_settings.hpp"
#include "window_icon.hpp"
#include "window_permissions.hpp"

namespace launcher::app {

std::string updater_config_json() {
  json::Writer writer;
  writer.begin_object()
      .key("endpoints").begin_array()
      .string(framework::updater::feed_endpoint(build::kUpdateHost))
      .end_array()
      .key("pubkey").string(build::kUpdatePublicKey)
      .end_object();
  return writer.take();
}

framework::Context generate_app_context(framework::AssetTable assets) {
  framework::Context context;
  context.identifier = identity::kIdentifier;
  context.product_name = identity::kProductName;

  context.window.label = identity::kWindowLabel;
  context.window.url = identity::kWindowUrl;
  context.window.title = identity::kWindowTitle;
  context.window.width = identity::kWindowWidth;
  context.window.height = identity::kWindowHeight;
  context.window.min_width = identity::kWindowMinWidth;
  context.window.min_height = identity::kWindowMinHeight;
  context.window.center = true;

  // One constant serves as both width and height, so the icon has to be square.
  context.window_icon = {config::kWindowIconSize, config::kWindowIconSize,
                         config::kWindowIconRgba};
  context.assets = assets;
  // This label and the window's own label above are separate constants, so changing one does not
  // change the other.
  context.permissions = {std::string(config::kMainWindowLabel),
                         config::kMainWindowAllowedCommands};
  context.plugin_config.emplace("updater", updater_config_json());
  context.package = {identity::kProductName, identity::kVersion};
  return context;
}

}  // namespace launcher::app
