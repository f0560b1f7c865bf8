// Any bytes as the API server's answer to a login, registration or refresh. Properties: no crash
// or undefined behaviour; an accepted answer written as the command's reply reads back the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/records/auth_response.hpp"
#include "support/record_round_trip.hpp"
#include "support/records_equal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_record_round_trip<launcher::AuthResponse>(
      std::string_view(reinterpret_cast<const char*>(data), size),
      launcher::json::Writer::Style::Compact);
  return 0;
}
