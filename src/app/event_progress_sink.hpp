#pragma once

#include <memory>

#include "core/progress_sink.hpp"
#include "framework/invocation.hpp"

namespace launcher::app {

// Progress of a command goes to the page as the "download-progress" event; a failed emit is
// dropped. The figures are running totals, so a page that is behind may skip to the latest of one
// status.
class EventProgressSink final : public ProgressSink {
 public:
  explicit EventProgressSink(std::shared_ptr<framework::EventEmitter> emitter)
      : emitter_(std::move(emitter)) {}
  void emit(const DownloadProgress& progress) override {
    emitter_->emit_replaceable("download-progress", progress.status, json::to_json(progress));
  }

 private:
  std::shared_ptr<framework::EventEmitter> emitter_;
};

}  // namespace launcher::app
