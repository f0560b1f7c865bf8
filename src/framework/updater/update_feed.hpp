#pragma once
// The launcher's update feed: {"version", "notes", "pub_date", "platforms": {"<platform>":
// {"url", "signature"}, ...}}. Reading it is a pure function so that every feed shape can be tried
// without a server.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "framework/result.hpp"

namespace framework::updater {

// What the page is offered and what the download needs.
struct UpdateOffer {
  std::string version;               // as the feed writes it
  std::string current_version;       // the running launcher's
  std::optional<std::string> date;   // the feed's "pub_date"
  std::optional<std::string> notes;  // the feed's "notes"
  std::string url;                   // the artifact for this platform
  std::string signature;             // Base64 of its minisign signature file
  nlohmann::json raw_json;           // the whole feed as received
};

// No offer when the feed's version is not greater than `current_version`. Fails when the body is
// not a feed, or when it offers a newer version without a usable entry for `platform`.
Result<std::optional<UpdateOffer>> read_update_feed(std::string_view body,
                                                              std::string_view platform,
                                                              std::string_view current_version);

}  // namespace framework::updater
