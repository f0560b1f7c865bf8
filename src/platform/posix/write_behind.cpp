#include "platform/write_behind.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace launcher::platform {
namespace {

// Descriptors held at most while the disk is slower than the network.
constexpr std::size_t kMostWaiting = 256;

}  // namespace

WriteBehind::~WriteBehind() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  added_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (const Range& range : waiting_) ::close(range.file);
}

void WriteBehind::add(int file, std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() && !unavailable_) {
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      unavailable_ = true;
    }
  }
  if (unavailable_ || waiting_.size() >= kMostWaiting) {
    lock.unlock();
    ::close(file);
    return;
  }
  waiting_.push_back({file, bytes});
  lock.unlock();
  added_.notify_one();
}

void WriteBehind::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    added_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    const Range range = waiting_.front();
    waiting_.pop_front();
    lock.unlock();
    // Starts the writes without waiting for them; this blocks only while the disk's queue is full.
    ::sync_file_range(range.file, 0, static_cast<off_t>(range.bytes), SYNC_FILE_RANGE_WRITE);
    ::close(range.file);
    lock.lock();
  }
}

}  // namespace launcher::platform
