/*
 * Builds the updater's settings from its JSON configuration section and the running version,
 * stopping at the first value that does not hold up. Nothing is thrown for malformed JSON; each
 * failure is an error value with its own text. The settings are filled only after every check has
 * passed.
 */
#include "framework/updater/updater_settings.hpp"

#include <nlohmann/json.hpp>

#include "framework/updater/minisign_format.hpp"
#include "framework/updater/semantic_version.hpp"

namespace framework::updater {


std::string feed_endpoint(std::string_view update_host) {
  return "https://" + std::string(update_host) + std::string(kFeedPath);
}

Result<UpdaterSettings> read_updater_settings(std::string_view config_json,
                                                        std::string current_version) {
  // With exceptions off, malformed text yields a discarded value, which the next test turns into
  // an error.
  const auto config = nlohmann::json::parse(config_json, nullptr, /*allow_exceptions=*/false);
  if (config.is_discarded() || !config.is_object()) {
    return fail("the updater's configuration is not a JSON object");
  }
  const auto endpoints = config.find("endpoints");
  // The size is tested before element 0 is read; an empty array would otherwise be indexed out of
  // range.
  if (endpoints == config.end() || !endpoints->is_array() || endpoints->size() != 1 ||
      !(*endpoints)[0].is_string()) {
    return fail("the updater's configuration needs exactly one endpoint");
  }
  const auto endpoint = (*endpoints)[0].get<std::string>();
  if (!endpoint.starts_with("https://")) {
    return fail("the updater's endpoint " + endpoint + " is not an HTTPS address");
  }
  const auto pubkey = config.find("pubkey");
  if (pubkey == config.end() || !pubkey->is_string()) {
    return fail("the updater's configuration has no \"pubkey\" text");
  }
  // The parsed key is dropped, since the settings carry the text and the download parses it again.
  if (auto key = parse_public_key(pubkey->get<std::string>()); !key) {
    return std::unexpected(key.error());
  }
  if (!parse_semantic_version(current_version)) {
    return fail("the launcher's version " + current_version + " is not a semantic version");
  }
  // Platform, time limits and size limit keep their defaults; the plug-in adds the extra CA file
  // afterwards.
  UpdaterSettings settings;
  settings.endpoint = endpoint;
  settings.public_key = pubkey->get<std::string>();
  settings.current_version = std::move(current_version);
  return settings;
}

}  // namespace framework::updater
