#pragma once
// The writers' output read back by a different JSON library, so that a round trip through our
// own reader cannot hide a writer fault that the reader shares.

#include <nlohmann/json.hpp>

#include "core/records/manifest.hpp"

namespace fuzz {

inline bool same_as(const nlohmann::ordered_json& j, const launcher::ManifestFile& f) {
  return j.is_object() && j.size() == 3 && j.begin().key() == "path" && j["path"] == f.path &&
         j["sha256"] == f.sha256 && j["size"].is_number_unsigned() && j["size"] == f.size;
}

// Same values and the five keys in field order.
inline bool same_as(const nlohmann::ordered_json& j, const launcher::ManifestData& m) {
  static constexpr const char* kKeys[] = {"version", "build_type", "file_count", "total_size",
                                          "files"};
  if (!j.is_object() || j.size() != 5) return false;
  std::size_t index = 0;
  for (const auto& item : j.items()) {
    if (item.key() != kKeys[index++]) return false;
  }
  if (j["version"] != m.version || j["build_type"] != m.build_type ||
      j["file_count"] != m.file_count || j["total_size"] != m.total_size) {
    return false;
  }
  const auto& files = j["files"];
  if (!files.is_array() || files.size() != m.files.size()) return false;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    if (!same_as(files[i], m.files[i])) return false;
  }
  return true;
}

}  // namespace fuzz
