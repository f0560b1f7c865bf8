#pragma once
// The payload of the "download-progress" event.

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/writer.hpp"

namespace launcher {

struct DownloadProgress {
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
  float progress_percent = 0.0f;
  float speed_mbps = 0.0f;  // MiB per second
  std::optional<std::string> current_package;
  std::optional<std::string> current_file;
  std::string status;
};

void write(json::Writer& writer, const DownloadProgress& progress);

}  // namespace launcher
