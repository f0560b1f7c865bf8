/*
 * Writes the launch outcome as a JSON object, the success flag before its message.
 */
#include "core/records/launch_result.hpp"

namespace launcher {

void write(json::Writer& writer, const LaunchResult& result) {
  writer.begin_object()
      .key("success")
      .boolean(result.success)
      .key("message")
      .string(result.message)
      .end_object();
}

}  // namespace launcher
