/*
 * Queues replies and events as ready-made JSON text under one mutex and turns them into script
 * batches. Producers append through push_locked, which tells them whether to wake the main thread.
 * take_script then drains a batch and marks its page as busy, and script_done clears that mark and
 * wakes again if more is waiting. Page numbers tie replies and finished scripts to their document,
 * so late ones from a replaced page are ignored.
 */
#include "framework/page_channel.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>

namespace framework {
namespace {

// Texts from native code may carry stray bytes (an OS message in a legacy encoding); they must not
// stop the reply.
std::string quoted(std::string_view text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string json_or_null(std::string_view json) {
  return json.empty() ? "null" : std::string(json);
}

// Values go into the page as script text; anything but one well-formed JSON value could run there.
bool is_json(std::string_view text) { return text.empty() || nlohmann::json::accept(text); }

}  // namespace

PageChannel::PageChannel(std::function<void()> wake) : wake_(std::move(wake)) {}

std::uint64_t PageChannel::page() const {
  std::lock_guard lock(mutex_);
  return page_;
}

void PageChannel::reply_value(std::uint64_t page, std::uint64_t id, std::string_view value_json) {
  if (!is_json(value_json)) {
    reply_error(page, id, "The command answered with a value that is not valid JSON");
    return;
  }
  std::unique_lock lock(mutex_);
  // Compared under the same lock as the push, so new_page cannot slip in between and let an old
  // reply reach the new document.
  if (page != page_) return;
  const bool wake = push_locked({R"({"kind":"reply","id":)" + std::to_string(id) +
                                     R"(,"ok":true,"value":)" + json_or_null(value_json) + "}",
                                 {},
                                 std::nullopt});
  // The lock is released first because the mutex is not recursive: a callback that came back into
  // the channel would deadlock.
  lock.unlock();
  if (wake) wake_();
}

void PageChannel::reply_error(std::uint64_t page, std::uint64_t id, std::string_view error_text) {
  std::unique_lock lock(mutex_);
  if (page != page_) return;
  const bool wake = push_locked({R"({"kind":"reply","id":)" + std::to_string(id) +
                                     R"(,"ok":false,"error":)" + quoted(error_text) + "}",
                                 {},
                                 std::nullopt});
  lock.unlock();
  if (wake) wake_();
}

std::uint64_t PageChannel::listen(std::string event, std::uint64_t handler) {
  std::lock_guard lock(mutex_);
  const std::uint64_t event_id = next_event_id_++;
  listeners_.push_back({std::move(event), event_id, handler});
  return event_id;
}

void PageChannel::unlisten(std::string_view event, std::uint64_t event_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [&](const Listener& listener) {
    return listener.event_id == event_id && listener.event == event;
  });
}

bool PageChannel::emit(std::string_view event, std::string_view payload_json) {
  return queue_event(event, std::nullopt, payload_json);
}

bool PageChannel::emit_replaceable(std::string_view event, std::string_view key,
                                   std::string_view payload_json) {
  return queue_event(event, key, payload_json);
}

bool PageChannel::queue_event(std::string_view event, std::optional<std::string_view> replace_key,
                              std::string_view payload_json) {
  if (!is_json(payload_json)) return false;
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  const std::string name = quoted(event);
  const std::string payload = json_or_null(payload_json);
  // The messages for all listeners form one queue entry, so an event is never split between
  // batches and a replacement swaps it for every listener at once.
  Queued queued{{},
                std::string(event),
                replace_key ? std::optional<std::string>(*replace_key) : std::nullopt};
  for (const Listener& listener : listeners_) {
    if (listener.event != event) continue;
    if (!queued.messages.empty()) queued.messages += ',';
    queued.messages += R"({"kind":"event","event":)" + name + R"(,"eventId":)" +
                       std::to_string(listener.event_id) + R"(,"handler":)" +
                       std::to_string(listener.handler) + R"(,"payload":)" + payload + "}";
  }
  if (queued.messages.empty()) return true;
  const bool wake = push_locked(std::move(queued));
  lock.unlock();
  if (wake) wake_();
  return true;
}

void PageChannel::new_page() {
  std::lock_guard lock(mutex_);
  ++page_;
  listeners_.clear();
  queue_.clear();
  // The old page's script_done will carry the old number and be ignored, so without this reset
  // take_script would stay blocked. flush_pending_ is left alone, since a wake already sent still
  // leads to take_script, which clears it.
  script_page_ = 0;
}

void PageChannel::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  listeners_.clear();
  queue_.clear();
}

std::string PageChannel::take_script(std::size_t max_bytes) {
  std::lock_guard lock(mutex_);
  // Cleared even when nothing is handed out; otherwise push_locked would believe a wake is still
  // on its way and not ask for another.
  flush_pending_ = false;
  if (queue_.empty() || script_page_ != 0) return {};
  std::string script = "window.__launcherIpc && window.__launcherIpc.receive([";
  bool first = true;
  // The first entry is taken whatever its size, so one larger than max_bytes cannot block the
  // queue. After that, with max_bytes 100 and 70 bytes of script so far, an entry of 29 bytes
  // still fits and one of 30 waits for the next batch.
  while (!queue_.empty() && (first || script.size() + queue_.front().messages.size() < max_bytes)) {
    if (!first) script += ',';
    script += queue_.front().messages;
    queue_.pop_front();
    first = false;
  }
  script += "])";
  script_page_ = page_;
  return script;
}

void PageChannel::script_done(std::uint64_t page) {
  std::unique_lock lock(mutex_);
  // Page numbers start at 1 and 0 marks that no script runs, so the second test keeps a page of 0
  // from matching the idle state.
  if (page != script_page_ || page == 0) return;
  script_page_ = 0;
  if (queue_.empty() || flush_pending_) return;
  flush_pending_ = true;
  lock.unlock();
  wake_();
}

bool PageChannel::push_locked(Queued queued) {
  if (closed_) return false;
  // Only the newest queued message may be replaced: the page has not seen it yet, and nothing
  // that came after it changes its place in the order.
  if (queued.replace_key && !queue_.empty() && queue_.back().replace_key == queued.replace_key &&
      queue_.back().event == queued.event) {
    queue_.back().messages = std::move(queued.messages);
    // No wake is needed, as the entry replaced here already had one sent for it or is waiting for
    // script_done.
    return false;
  }
  queue_.push_back(std::move(queued));
  if (flush_pending_ || script_page_ != 0) return false;
  flush_pending_ = true;
  return true;
}

}  // namespace framework
