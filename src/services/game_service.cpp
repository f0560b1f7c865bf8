/*
 * Fetches the two documents an installation is built from, the catalogue and the manifests it
 * names, and maps a target to its folder. Both requests follow one path: create a client, get the
 * text, refuse an unsuccessful status, then decode. A cancel reaches a request through a callback
 * made here and comes back as an ordinary error, so a caller must ask that callback again to tell
 * the two apart.
 */
#include "services/game_service.hpp"

#include "core/path_join.hpp"
#include "services/download_manager.hpp"
#include "services/target.hpp"

namespace launcher::game_service {

// Remembers the count of cancels at the time of the call: if it was 3, the result stays false at 3
// and turns true at 4. The install clears the cancel flag after taking this, so the flag alone
// would lose a cancel that came during the catalogue request.
std::function<bool()> cancel_from_now_on() {
  const std::uint64_t before = download_manager::download_cancelled.cancels();
  return [before] { return download_manager::download_cancelled.cancels() != before; };
}

Result<GameVersion> get_version(const ServiceConfig& config,
                                const std::optional<std::string>& target,
                                std::function<bool()> cancelled) {
  auto client = http::Client::create(config.http);
  if (!client) return std::unexpected(client.error());

  const std::string url = config.api_base_url + "/game/version?target=" + normalize_target(target);
  auto response = client->get(url, {}, /*body_on_error=*/false,
                              {.kind = http::BodyKind::Small, .cancelled = std::move(cancelled)});
  if (!response) return std::unexpected(response.error());
  if (!response->success()) return fail("Failed to fetch game version");

  auto version = json::decode_text<GameVersion>(response->body);
  if (!version) return fail(http::kDecodeError);
  return version;
}

// Only the exact text "server" selects "Server"; any other value gives "Client", so callers pass a
// normalized target.
std::string target_install_dir(std::string_view install_path, std::string_view target) {
  return join_path(install_path, target == "server" ? "Server" : "Client");
}

Result<ManifestData> fetch_manifest(const ServiceConfig& config, const std::string& url,
                                    ManifestBudget& budget, std::function<bool()> cancelled) {
  // Refuses only the step down from https to http; a catalogue that itself came over http may name
  // manifests over http.
  if (http::scheme_of(config.api_base_url) == "https" && http::scheme_of(url) == "http") {
    return fail("Failed to fetch manifest from " + url +
                ": the catalogue came over https and names it over plain http");
  }
  auto client = http::Client::create(config.http);
  if (!client) return std::unexpected(client.error());

  auto response = client->get(url, {}, /*body_on_error=*/false,
                              {.kind = http::BodyKind::Manifest,
                               .cancelled = std::move(cancelled),
                               .budget = budget.left(),
                               .over_budget = "the manifests of this target are larger than " +
                                              std::to_string(budget.bytes()) +
                                              " bytes together: the limit is passed at " + url});
  if (!response) return std::unexpected(response.error());
  if (!response->success()) return fail("Failed to fetch manifest from " + url);
  // Charged once the whole body is here and before decoding: bodies of 60 and 30 bytes use up 90
  // of the shared budget. An unsuccessful answer has returned by now and is not charged.
  budget.spend(response->body.size());

  auto manifest = manifest_data_from_json(response->body);
  if (!manifest) return fail(http::kDecodeError);
  return manifest;
}

}  // namespace launcher::game_service
