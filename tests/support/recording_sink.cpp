/*
 * One mutex guards the list, so threads can emit while a test copies it through records().
 */
#include "support/recording_sink.hpp"

namespace launcher::testing {

void RecordingSink::emit(const DownloadProgress& progress) {
  std::lock_guard lock(mutex_);
  records_.push_back(progress);
}

std::vector<DownloadProgress> RecordingSink::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

}  // namespace launcher::testing
