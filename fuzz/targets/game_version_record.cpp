// Any bytes as the API server's version catalogue. Properties: no crash or undefined behaviour;
// an accepted catalogue written as the command's reply reads back as the same catalogue.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/record_reader.hpp"
#include "core/records/catalogue.hpp"
#include "support/check.hpp"
#include "support/records_equal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto version = launcher::json::decode_text<launcher::GameVersion>(text);
  if (!version) {
    fuzz::require(!version.error().message.empty(), "a refusal carries a reason");
    return 0;
  }
  const std::string reply = launcher::json::to_json(*version);
  auto again = launcher::json::decode_text<launcher::GameVersion>(reply);
  fuzz::require(again.has_value(), "the reply of an accepted catalogue reads back");
  fuzz::require(fuzz::equal(*version, *again), "the reply keeps every value");
  fuzz::require(launcher::json::to_json(*again) == reply, "the reply text is stable");
  return 0;
}
