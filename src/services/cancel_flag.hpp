#pragma once
// The download-cancel flag that every command shares. It stays set after a cancel until a run
// clears it, so it cannot tell a wait whether a cancel came while it waited; the count of cancels
// can: a wait remembers the count at its start and is cancelled once the count has moved.

#include <atomic>
#include <cstdint>

namespace launcher::download_manager {

class CancelFlag {
 public:
  // What "cancel_download" does: counted first, so that a wait that sees the flag set also sees
  // the count moved.
  void cancel() {
    cancels_.fetch_add(1);
    set_.store(true);
  }
  bool load() const { return set_.load(); }
  // Cleared by a command right before it downloads; the count is never taken back.
  bool exchange(bool value) { return set_.exchange(value); }
  std::uint64_t cancels() const { return cancels_.load(); }

 private:
  std::atomic<bool> set_{false};
  std::atomic<std::uint64_t> cancels_{0};
};

}  // namespace launcher::download_manager
