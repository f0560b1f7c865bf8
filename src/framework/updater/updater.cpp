#include "framework/updater/updater.hpp"

#include <unistd.h>

#include <algorithm>
#include <span>
#include <string_view>

#include "framework/updater/executable_replacement.hpp"
#include "framework/updater/https_fetch.hpp"
#include "framework/updater/minisign_format.hpp"
#include "framework/updater/signature_check.hpp"

namespace framework::updater {
namespace {

constexpr std::uint8_t kElfMagic[] = {0x7F, 'E', 'L', 'F'};

}  // namespace

Result<std::optional<UpdateOffer>> check_for_update(const UpdaterSettings& settings) {
  auto body = https_get(settings.endpoint, {.extra_ca_file = settings.extra_ca_file,
                                            .max_bytes = limits::kSmallBodyBytes,
                                            .low_speed_window = settings.low_speed_window,
                                            .total_time = settings.feed_total_time});
  if (!body) return std::unexpected(body.error());
  return read_update_feed(*body, settings.platform, settings.current_version);
}

Status download_and_install(const UpdaterSettings& settings, const UpdateOffer& offer,
                            const std::filesystem::path& install_target) {
  // Key and signature are read before the download, so that a broken offer costs no transfer.
  auto key = parse_public_key(settings.public_key);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(offer.signature);
  if (!signature) return std::unexpected(signature.error());
  // What a killed update left beside the executable goes before this one writes its own.
  remove_update_leftovers(install_target);
  auto staged = StagedExecutable::create(install_target);
  if (!staged) return std::unexpected(staged.error());
  // The build goes to disk as it arrives, so its size never weighs on memory. A build on a slow
  // line may take long as a whole; the low-speed limit still ends a trickle.
  const auto fetched =
      https_get_streamed(offer.url,
                         {.extra_ca_file = settings.extra_ca_file,
                          .max_bytes = settings.build_max_bytes,
                          .low_speed_window = settings.low_speed_window,
                          .total_time = std::nullopt},
                         [&](std::span<const std::uint8_t> chunk) { return staged->write(chunk); });
  if (!fetched) return fetched;
  if (auto verified = verify_minisign_file(staged->descriptor(), *key, *signature); !verified) {
    return verified;
  }
  // A signed archive or installer put in the executable's place would leave no launcher to start.
  std::uint8_t head[sizeof kElfMagic] = {};
  if (::pread(staged->descriptor(), head, sizeof head, 0) != sizeof head ||
      !std::ranges::equal(head, kElfMagic)) {
    return fail("the update for " + settings.platform + " is not a Linux executable");
  }
  return staged->install();
}

nlohmann::json update_handle_json(const UpdateOffer& offer, long long resource_id) {
  const auto optional_text = [](const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
  };
  return {{"rid", resource_id},
          {"currentVersion", offer.current_version},
          {"version", offer.version},
          {"date", optional_text(offer.date)},
          {"body", optional_text(offer.notes)},
          {"rawJson", offer.raw_json}};
}

}  // namespace framework::updater
