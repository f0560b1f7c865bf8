#pragma once
// The property every record shares: whatever the reader accepts, the record's writer turns into
// a text that reads back as the same record, and writing that record again gives the same text.

#include <string>
#include <string_view>

#include "core/json/record_reader.hpp"
#include "core/json/writer.hpp"
#include "support/check.hpp"
#include "support/records_equal.hpp"

namespace fuzz {

template <class Record>
void check_record_round_trip(std::string_view text, launcher::json::Writer::Style style) {
  auto record = launcher::json::decode_text<Record>(text);
  if (!record) {
    require(!record.error().message.empty(), "a refusal carries a reason");
    return;
  }
  const std::string written = launcher::json::to_json(*record, style);
  auto again = launcher::json::decode_text<Record>(written);
  require(again.has_value(), "the written form of an accepted record reads back");
  require(equal(*record, *again), "the written form keeps every value");
  require(launcher::json::to_json(*again, style) == written, "the written text is stable");
}

}  // namespace fuzz
