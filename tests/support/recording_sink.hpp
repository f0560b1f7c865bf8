#pragma once
// Keeps every progress record a service sends, for tests to inspect.

#include <mutex>
#include <vector>

#include "core/progress_sink.hpp"

namespace launcher::testing {

class RecordingSink final : public ProgressSink {
 public:
  void emit(const DownloadProgress& progress) override;
  std::vector<DownloadProgress> records() const;

 private:
  mutable std::mutex mutex_;
  std::vector<DownloadProgress> records_;
};

}  // namespace launcher::testing
