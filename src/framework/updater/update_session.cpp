/*
 * Keeps the offers made to the page, so that an install can name one by number instead of sending
 * its address and signature back. A check stores its offer under a fresh id, and an install must
 * follow it with that id. The mutex covers only the map and the counter and is never held during
 * network work, so a long download does not block another check.
 */
#include "framework/updater/update_session.hpp"

#include "framework/updater/executable_replacement.hpp"
#include "framework/updater/updater.hpp"

namespace framework::updater {


UpdateSession::UpdateSession(Result<UpdaterSettings> settings,
                             std::optional<std::filesystem::path> install_target)
    : settings_(std::move(settings)), install_target_(std::move(install_target)) {}

Result<std::string> UpdateSession::check() {
  if (!settings_) return std::unexpected(settings_.error());
  auto offer = check_for_update(*settings_);
  if (!offer) return std::unexpected(offer.error());
  if (!*offer) return std::string("null");
  const std::lock_guard lock(mutex_);
  const long long resource_id = next_resource_id_++;
  // The handle must be built first: the next line moves the offer's texts away.
  const std::string handle = update_handle_json(**offer, resource_id).dump();
  offers_.emplace(resource_id, std::move(**offer));
  return handle;
}

Status UpdateSession::download_and_install(const nlohmann::json& args) {
  if (!settings_) return std::unexpected(settings_.error());
  const auto rid = args.find("rid");
  // A number such as 1.0 is refused. Arguments that are not an object also fail here, because
  // find() then returns end().
  if (rid == args.end() || !rid->is_number_integer()) {
    return fail("download_and_install needs the update's integer \"rid\"");
  }
  std::optional<UpdateOffer> offer;
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = offers_.find(rid->get<long long>()); found != offers_.end()) {
      // Copied rather than moved out: the download can run without the lock, and the entry stays,
      // so the same id can be tried again after a failure.
      offer = found->second;
    }
  }
  if (!offer) return fail("no update with resource id " + rid->dump());
  auto target = install_target_ ? Result<std::filesystem::path>(*install_target_)
                                : running_executable();
  if (!target) return std::unexpected(target.error());
  return updater::download_and_install(*settings_, *offer, *target);
}

}  // namespace framework::updater
