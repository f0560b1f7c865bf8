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
  for (const int file : files_) ::close(file);
}

void WriteBehind::add(int file) {
  std::unique_lock lock(mutex_);
  if (!thread_.joinable() && !unavailable_) {
    try {
      thread_ = std::thread([this] { work(); });
    } catch (const std::system_error&) {
      unavailable_ = true;
    }
  }
  if (unavailable_ || files_.size() >= kMostWaiting) {
    lock.unlock();
    ::close(file);
    return;
  }
  files_.push_back(file);
  lock.unlock();
  added_.notify_one();
}

void WriteBehind::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    added_.wait(lock, [&] { return stopping_ || !files_.empty(); });
    if (stopping_) return;
    const int file = files_.front();
    files_.pop_front();
    lock.unlock();
    // Starts the writes without waiting for them; this blocks only while the disk's queue is full.
    ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(file);
    lock.lock();
  }
}

}  // namespace launcher::platform
