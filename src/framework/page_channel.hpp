#pragma once
// Everything that goes from the native side to the page: call replies and events, queued from any
// thread and handed to the page in batches, one script evaluation per batch and one batch at a
// time, so a page that falls behind holds up the queue instead of the web engine's memory.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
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
  // As emit, for running figures of which the page only shows the latest: while the previous emit
  // of the same event and key is still queued and nothing was queued after it, this one takes its
  // place. Anything queued in between ends the run, so the page sees everything in order.
  bool emit_replaceable(std::string_view event, std::string_view key,
                        std::string_view payload_json);

  // A new document replaced the page: its listeners and undelivered messages are gone.
  void new_page();
  // The window is gone: nothing is queued any more.
  void close();

  // The script that hands the queued messages to the page, oldest first; "" when none, or while the
  // page has not finished the previous script. A batch stops near kBatchBytes.
  std::string take_script(std::size_t max_bytes = kBatchBytes);
  // The page `page` has finished the last script (whether it ran or failed); what waits wakes the
  // main thread again. A page that has been replaced since finishes nothing.
  void script_done(std::uint64_t page);

 private:
  struct Listener {
    std::string event;
    std::uint64_t event_id;
    std::uint64_t handler;
  };

  // One reply, or one event with its message to each listener; the key is set only for an event
  // that a newer one of the same name and key may replace.
  struct Queued {
    std::string messages;
    std::string event;
    std::optional<std::string> replace_key;
  };

  bool queue_event(std::string_view event, std::optional<std::string_view> replace_key,
                   std::string_view payload_json);
  // Returns true when the caller must wake the main thread once it has released the lock.
  bool push_locked(Queued queued);

  std::function<void()> wake_;
  mutable std::mutex mutex_;
  std::deque<Queued> queue_;
  std::vector<Listener> listeners_;
  std::uint64_t page_ = 1;
  std::uint64_t next_event_id_ = 1;
  std::uint64_t script_page_ = 0;  // the page whose script runs now; 0 when none does
  bool flush_pending_ = false;
  bool closed_ = false;
};

}  // namespace framework
