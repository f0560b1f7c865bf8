// Any bytes as the settings file. Properties: no crash or undefined behaviour; accepted settings
// saved in the file's indented form read back the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/records/launcher_settings.hpp"
#include "support/record_round_trip.hpp"
#include "support/records_equal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_record_round_trip<launcher::LauncherSettings>(
      std::string_view(reinterpret_cast<const char*>(data), size),
      launcher::json::Writer::Style::Pretty);
  return 0;
}
