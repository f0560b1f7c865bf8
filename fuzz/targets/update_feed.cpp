// The launcher's update feed, which is not signed: any body the feed server sends. Properties: no
// crash, no undefined behaviour and no stack exhaustion however deep the body nests; an offer
// names a version greater than the running one and an HTTPS artifact; what the page gets of an
// offer (its handle, which carries the whole feed) can be copied and written and reads back.

#include "framework/updater/update_feed.hpp"

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "framework/updater/semantic_version.hpp"
#include "framework/updater/updater.hpp"
#include "support/check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace framework::updater;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto offer = read_update_feed(body, "linux-x86_64", "0.1.0");
  if (!offer || !*offer) return 0;
  const UpdateOffer copy = **offer;
  const auto offered = parse_feed_version(copy.version);
  fuzz::require(offered.has_value(), "an offer's version is semantic");
  fuzz::require(compare_precedence(*offered, *parse_semantic_version("0.1.0")) ==
                    std::strong_ordering::greater,
                "an offer's version is greater than the running one");
  fuzz::require(copy.url.starts_with("https://"), "an offer's artifact is an HTTPS address");
  const std::string handle = update_handle_json(copy, 1).dump();
  fuzz::require(nlohmann::json::accept(handle), "the page's handle is JSON");
  return 0;
}
