// Any bytes as the API server's version catalogue. Properties: no crash or undefined behaviour;
// an accepted catalogue written as the command's reply reads back as the same catalogue.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/records/catalogue.hpp"
#include "support/record_round_trip.hpp"
#include "support/records_equal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_record_round_trip<launcher::GameVersion>(
      std::string_view(reinterpret_cast<const char*>(data), size),
      launcher::json::Writer::Style::Compact);
  return 0;
}
