/*
 * Writes one progress report as a JSON object with the same seven keys every time: an absent
 * package or file name becomes null, and a whole percentage keeps its fraction, 100 as 100.0.
 */
#include "core/records/download_progress.hpp"

namespace launcher {

void write(json::Writer& writer, const DownloadProgress& progress) {
  writer.begin_object()
      .key("downloaded_bytes").number(progress.downloaded_bytes)
      .key("total_bytes").number(progress.total_bytes)
      .key("progress_percent").number(progress.progress_percent)
      .key("speed_mbps").number(progress.speed_mbps)
      .key("current_package").optional_string(progress.current_package)
      .key("current_file").optional_string(progress.current_file)
      .key("status").string(progress.status)
      .end_object();
}

}  // namespace launcher
