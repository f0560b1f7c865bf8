/*
 * Turns the body of an update feed into an offer, into no offer or into an error, without touching
 * the network. The body must first parse within the depth limit and without repeated keys, then
 * its general fields must have the right types, and only then are the versions compared. The
 * platform's entry is read last, so its absence is an error only when the feed's version is newer.
 * The helpers return error values, which the reader passes on unchanged.
 */
#include "framework/updater/update_feed.hpp"

#include "framework/bounded_json.hpp"
#include "framework/network_limits.hpp"
#include "framework/updater/semantic_version.hpp"

namespace framework::updater {
namespace {

using nlohmann::json;

// A member that may be absent or null; any other type than a string makes the feed malformed.
Result<std::optional<std::string>> optional_text(const json& object, const char* key) {
  const auto member = object.find(key);
  if (member == object.end() || member->is_null()) return std::optional<std::string>();
  if (!member->is_string()) {
    return fail(std::string("the update feed's \"") + key + "\" is not a text");
  }
  return std::optional<std::string>(member->get<std::string>());
}

// Unlike an optional text, null counts as missing here. An empty string passes. `where` opens the
// error text, so one helper serves both the feed and a platform's entry.
Result<std::string> required_text(const json& object, const char* key, std::string_view where) {
  const auto member = object.find(key);
  if (member == object.end() || !member->is_string()) {
    return fail(std::string(where) + " has no text \"" + key + "\"");
  }
  return member->get<std::string>();
}

}  // namespace

Result<std::optional<UpdateOffer>> read_update_feed(std::string_view body,
                                                    std::string_view platform,
                                                    std::string_view current_version) {
  // Checked before the body is parsed, so that a bad version of the launcher itself is not
  // reported as a fault of the feed.
  const auto current = parse_semantic_version(current_version);
  if (!current) {
    return fail("the launcher's version " + std::string(current_version) +
                " is not a semantic version");
  }
  // The feed is not signed: nothing that nests deeper than any record is kept.
  auto [feed, too_deep, repeated_key] = parse_bounded_json(body, RepeatedKeys::Refuse);
  // The depth and repeated-key tests come before the general one below, so that the error names
  // the particular cause.
  if (too_deep) {
    return fail("the update feed nests deeper than " + std::to_string(limits::kJsonDepth) +
                " levels");
  }
  // Which of two values counts would be the reader's guess, not the feed's word.
  if (repeated_key) return fail("the update feed repeats the key \"" + *repeated_key + "\"");
  if (feed.is_discarded() || !feed.is_object()) return fail("the update feed is not a JSON object");

  // These fields are checked before the versions are compared: a malformed feed is an error even
  // when it offers nothing newer.
  auto version = required_text(feed, "version", "the update feed");
  if (!version) return std::unexpected(version.error());
  const auto offered = parse_feed_version(*version);
  if (!offered) return fail("the update feed's version " + *version + " is not a semantic version");
  auto notes = optional_text(feed, "notes");
  if (!notes) return std::unexpected(notes.error());
  auto date = optional_text(feed, "pub_date");
  if (!date) return std::unexpected(date.error());
  const auto platforms = feed.find("platforms");
  if (platforms == feed.end() || !platforms->is_object()) {
    return fail("the update feed has no \"platforms\" object");
  }

  // An empty optional is a success that means "up to date". With 1.4.0 running, a feed at 1.4.0 or
  // 1.3.9 ends here, while 1.5.0 goes on to the platform's entry.
  if (compare_precedence(*offered, *current) != std::strong_ordering::greater) {
    return std::optional<UpdateOffer>();
  }

  const auto entry = platforms->find(platform);
  if (entry == platforms->end() || !entry->is_object()) {
    return fail("the update feed has no entry for " + std::string(platform));
  }
  const std::string where = "the update feed's entry for " + std::string(platform);
  auto url = required_text(*entry, "url", where);
  if (!url) return std::unexpected(url.error());
  // The comparison is case-sensitive and covers the scheme alone; the rest of the address is not
  // examined here.
  if (!url->starts_with("https://")) return fail(where + " does not name an HTTPS address");
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return std::unexpected(signature.error());

  // `entry` and `platforms` point into `feed`, so the feed may be moved away only now that the
  // address and signature have been copied out.
  return UpdateOffer{.version = std::move(*version),
                     .current_version = std::string(current_version),
                     .date = std::move(*date),
                     .notes = std::move(*notes),
                     .url = std::move(*url),
                     .signature = std::move(*signature),
                     .raw_json = std::move(feed)};
}

}  // namespace framework::updater
