#pragma once
// Everything that goes from the native side to the page: call replies and events, queued from any
// thread and handed to the page in batches, one script evaluation per batch.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace framework {

class PageChannel {
 public:
  static constexpr std::size_t kBatchBytes = 4 << 20;

  // `wake` is called, from whichever thread queued a message, when the queue stops being idle; it
  // must arrange for take_script() to run on the main thread. It is not called again until then.
  explicit PageChannel(std::function<void()> wake);

  // The page that is shown now; a reply carries the page it is for and is dropped when the page has
  // changed since, because its call id means nothing to the new page.
  std::uint64_t page() const;
  // A value that is not one JSON value ("" counts as null) is answered as an error instead.
  void reply_value(std::uint64_t page, std::uint64_t id, std::string_view value_json);
  void reply_error(std::uint64_t page, std::uint64_t id, std::string_view error_text);

  // Listeners registered by the page; each emit reaches all listeners of that event name.
  std::uint64_t listen(std::string event, std::uint64_t handler);
  void unlisten(std::string_view event, std::uint64_t event_id);
  // Returns false once the channel is closed or when the payload is not one JSON value. An event
  // nobody listens to is simply dropped.
  bool emit(std::string_view event, std::string_view payload_json);

  // A new document replaced the page: its listeners and undelivered messages are gone.
  void new_page();
  // The window is gone: nothing is queued any more.
  void close();

  // The script that hands the queued messages to the page, oldest first ("" when none). A batch
  // stops near kBatchBytes; what remains wakes the main thread again.
  std::string take_script(std::size_t max_bytes = kBatchBytes);

 private:
  struct Listener {
    std::string event;
    std::uint64_t event_id;
    std::uint64_t handler;
  };

  // Returns true when the caller must wake the main thread once it has released the lock.
  bool push_locked(std::string message);

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  std::vector<Listener> listeners_;
  std::uint64_t page_ = 1;
  std::uint64_t next_event_id_ = 1;
  bool flush_pending_ = false;
  bool closed_ = false;
};

}  // namespace framework
