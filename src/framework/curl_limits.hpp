#pragma once
// How the network limits are put on a libcurl transfer, once for the core's HTTP client and for the
// updater's own fetch: the trust store and TLS checks, the schemes and the redirect policy, the
// connect limit, the low-speed window, URL parsing, a response head and a body kept under their
// caps, and why a redirect was refused.

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/network_limits.hpp"
#include "framework/result.hpp"

namespace framework::net {

// Which schemes a caller may ask for. Either way a redirect never leads from https to plain http.
enum class Schemes { HttpsOnly, HttpOrHttps };

// The system's trust store and one extra PEM file as one blob: a CA file given to libcurl replaces
// the system's store. Empty without an extra file, when the system's store alone applies.
Result<std::string> trust_bundle(const std::optional<std::string>& extra_ca_file);

struct ParsedUrl {
  std::string text;    // encoded, as it goes out
  std::string scheme;  // "http" or "https"
  std::string origin;  // scheme, host and port
};

struct UrlRefusal {
  bool scheme = false;  // the URL has no scheme, or one that the caller does not accept
  std::string reason;   // libcurl's text for any other fault
};

// Parses `url` with libcurl's URL parser and encodes what needs it. Nothing is sent for a refused
// URL; each caller words the refusal in its own texts.
std::expected<ParsedUrl, UrlRefusal> parse_url(const std::string& url, Schemes schemes);

// Why a redirect from an address of `from_scheme` to `to` may not be followed, as the end of the
// error texts words it ("it leads from https to plain http"); nothing when it may.
std::optional<std::string> redirect_refusal(std::string_view from_scheme, const std::string& to);

// Points `handle` at `url`, whose redirects may only lead to schemes no weaker than its own.
void set_url(CURL* handle, const ParsedUrl& url);

// Counts the bytes of the last `window` of a transfer. libcurl's own low-speed limit compares a
// speed averaged over its last five seconds with a rate, which a server that sends a short burst
// now and then keeps above any threshold for ever.
class LowSpeedWindow {
 public:
  using Clock = std::chrono::steady_clock;
  // A window shorter than a second is taken as one.
  explicit LowSpeedWindow(std::chrono::seconds window, std::uint64_t bytes = limits::kLowSpeedBytes)
      : window_(std::max(window, std::chrono::seconds(1))), bytes_(bytes) {}

  // `moved` is the transfer's byte count so far (it may start again from 0 on a new request).
  // True once the transfer has run for a whole window and its last window held fewer bytes.
  bool too_slow(Clock::time_point now, std::uint64_t moved);

 private:
  struct Arrival {
    Clock::time_point at;
    std::uint64_t bytes;
  };
  std::chrono::seconds window_;
  std::uint64_t bytes_;
  std::optional<Clock::time_point> since_;
  std::uint64_t moved_ = 0;
  // Oldest first, and only those that still decide the count: once the newer ones hold the limit,
  // an older one can never matter again, so at most `bytes_` + 1 are kept.
  std::deque<Arrival> recent_;
  std::uint64_t in_recent_ = 0;
};

// "fewer than 1024 bytes received in 60 seconds": what the low-speed window ended.
std::string low_speed_text(std::chrono::seconds window);
// "1 second", "60 seconds", "1.5 seconds": a limit's duration as the error texts show it.
std::string duration_text(std::chrono::milliseconds duration);

// What a callback threw. libcurl's C frames cannot carry an exception, so the callback ends its
// transfer instead and the fault is thrown again once the transfer has returned to C++ code.
class CallbackFault {
 public:
  template <class Callback>
  auto guard(auto on_fault, Callback&& callback) noexcept -> decltype(callback()) {
    try {
      return callback();
    } catch (...) {
      thrown_ = std::current_exception();
      return on_fault;
    }
  }
  void rethrow() const {
    if (thrown_) std::rethrow_exception(thrown_);
  }

 private:
  std::exception_ptr thrown_;
};

// A libcurl easy handle with the limits that every transfer of the launcher gets.
class Transfer {
 public:
  Transfer() = default;
  explicit Transfer(CURL* handle) { reset(handle); }

  void reset(CURL* handle = nullptr);
  CURL* get() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

  // TLS verified against `bundle` (empty: the system's store; it must outlive the transfer), only
  // `schemes`, redirects followed up to the limit, the connect limit and the low-speed window.
  // `cancelled`, when given, is polled while the transfer runs and ends it at once.
  void apply_limits(const std::string& bundle, Schemes schemes,
                    std::chrono::seconds low_speed_window, std::function<bool()> cancelled = {});

  bool stalled() const { return watch_ && watch_->stalled; }          // the window ended it
  bool cancelled() const { return watch_ && watch_->was_cancelled; }  // `cancelled` ended it
  // Throws what the transfer's own callback threw, if anything.
  void rethrow_callback_fault() const {
    if (watch_) watch_->fault.rethrow();
  }

  // Counts one header line against `limits::kResponseHeadBytes`; false ends the transfer. A caller
  // that sets a header callback of its own passes every line through this first.
  bool admit_header(std::string_view line);
  // Whether the transfer ended with `code` because a response head passed its limit, here or in
  // libcurl, which refuses a single line beyond that size with CURLE_OUT_OF_MEMORY.
  bool head_too_large(CURLcode code) const;
  // Why libcurl refused to follow a redirect, when that is how the transfer ended with `code`.
  std::optional<std::string> refused_redirect(CURLcode code) const;

 private:
  struct Watch {
    LowSpeedWindow window;
    std::function<bool()> cancelled;
    CURL* handle = nullptr;
    bool stalled = false;
    bool was_cancelled = false;
    CallbackFault fault{};
    // The header bytes since the last status line, and whether that head has ended.
    std::size_t head_bytes = 0;
    bool in_head = false;
    bool head_too_large = false;
    bool admit_header(std::string_view line);
  };
  struct Cleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  static int on_progress(void* watch, curl_off_t, curl_off_t downloaded, curl_off_t,
                         curl_off_t uploaded);
  static size_t on_header(char* data, size_t size, size_t count, void* watch);

  std::unique_ptr<Watch> watch_;  // held apart, as libcurl keeps its address
  std::unique_ptr<CURL, Cleanup> handle_;
};

// The cap of one response body, checked before anything grows: a length announced beyond it ends
// the transfer before a byte is taken, and no chunk takes the body past it.
class BodyCap {
 public:
  explicit BodyCap(std::size_t cap) : cap_(cap) {}
  // Whether `chunk` more bytes of `handle`'s body stay within the cap; they are counted if so. The
  // first call also judges the announced length, and gives it in `announced` when asked.
  bool admit(CURL* handle, std::size_t chunk, curl_off_t* announced = nullptr);
  std::size_t cap() const { return cap_; }
  bool too_large() const { return too_large_; }

 private:
  std::size_t cap_;
  std::size_t taken_ = 0;
  bool sized_ = false;
  bool too_large_ = false;
};

// A response body kept in memory that ends its transfer the moment it would pass `cap` bytes; a
// length announced within the cap is reserved at once.
class CappedBody {
 public:
  // Without `keep_refusals` the body of a status outside 2xx ends the transfer unread.
  explicit CappedBody(std::size_t cap, bool keep_refusals = true)
      : cap_(cap), keep_refusals_(keep_refusals) {}
  CappedBody(const CappedBody&) = delete;
  CappedBody& operator=(const CappedBody&) = delete;

  // Receives the body of `handle`; this object must stay in place until the transfer ends.
  void attach(CURL* handle);

  std::size_t cap() const { return cap_.cap(); }
  bool too_large() const { return cap_.too_large(); }
  std::string take() { return std::move(bytes_); }
  // Throws what receiving the body threw (memory for it, say), if anything.
  void rethrow_callback_fault() const { fault_.rethrow(); }

 private:
  static size_t write(char* data, size_t size, size_t count, void* self);
  std::size_t keep(std::string_view chunk);

  CURL* handle_ = nullptr;
  BodyCap cap_;
  bool keep_refusals_;
  CallbackFault fault_;
  std::string bytes_;
};

}  // namespace framework::net
