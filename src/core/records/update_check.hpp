#pragma once
// The update plan of each package and the reply of "check_for_updates"; written as compact JSON,
// never read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/writer.hpp"

namespace launcher {

struct PackageUpdate {
  std::string build_type;  // the remote manifest's
  bool is_fresh_install = false;
  std::vector<std::string> new_files;
  std::vector<std::string> changed_files;
  std::vector<std::string> deleted_files;
  std::uint64_t download_size = 0;
  float change_ratio = 0.0f;  // share of the remote entries to download
};

struct UpdateCheckResult {
  std::string version;
  std::optional<std::string> current_version;
  std::vector<PackageUpdate> packages;
  std::uint64_t total_download_size = 0;
  std::string update_type;  // "fresh", "update", "up_to_date" or "unavailable"
};

void write(json::Writer& writer, const PackageUpdate& update);
void write(json::Writer& writer, const UpdateCheckResult& result);

}  // namespace launcher
