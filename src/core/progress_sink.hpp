#pragma once
// How services report progress without knowing who listens: the window's event in the program,
// JSON lines in the command-line tool, a recorder in tests. Emission never fails an operation.

#include "core/records/download_progress.hpp"

namespace launcher {

class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void emit(const DownloadProgress& progress) = 0;
};

}  // namespace launcher
