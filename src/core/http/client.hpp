#pragma once
// One HTTP exchange at a time over libcurl, with the behaviour every request of the launcher
// shares: TLS verified against the system's store (plus one extra certificate that only tests set);
// the URL parsed and encoded before anything is sent, and only http and https; redirects followed
// as a browser would, but never from https to http and never with a body or credentials to another
// origin; a response head capped at `framework::limits::kResponseHeadBytes`; a body capped by its
// kind and ended the moment it passes the cap; a transfer that trickles ended by the low-speed
// limit, and a small request also by a bound on its whole time. A header value holding a control
// character other than the tab is refused before anything is sent.

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "framework/curl_limits.hpp"
#include "framework/network_limits.hpp"

namespace launcher::http {

struct Options {
  std::optional<std::string> extra_ca_file;  // a PEM file trusted besides the system's store
  // Fewer than `framework::limits::kLowSpeedBytes` in this window end a transfer (whole seconds).
  std::chrono::seconds low_speed_window = framework::limits::kLowSpeedWindow;
  std::chrono::milliseconds small_request_total = framework::limits::kSmallRequestTotal;
};

// What a body may cost, by what it is.
enum class BodyKind {
  Small,     // catalogue, account replies
  Manifest,  // large enough for 1,000,000 files
};

struct RequestOptions {
  BodyKind kind = BodyKind::Small;
  // Polled while the request waits; true ends it at once with `cancelled_error`.
  std::function<bool()> cancelled;
  // What is left of a budget that several bodies share (the manifests of one command). When it is
  // below the kind's cap it caps the body instead, and a body past it fails with `over_budget`.
  std::optional<std::size_t> budget = std::nullopt;
  std::string over_budget = {};
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  long status = 0;
  std::string body;
  bool success() const { return status >= 200 && status <= 299; }
};

// The two texts that callers show for a failed exchange.
std::string sending_error(std::string_view url);  // "error sending request for url (URL)"
inline constexpr char kDecodeError[] = "error decoding response body";

// The text of an exchange that libcurl ended with `code`; `status` is 0 while no head has arrived.
// CURLE_ABORTED_BY_CALLBACK is the low-speed window of `apply_common_options` (a caller that also
// polls a cancel tells its own apart first).
std::string transfer_error_text(
    CURLcode code, long status, std::string_view url,
    std::chrono::seconds low_speed_window = framework::limits::kLowSpeedWindow);
std::string cancelled_error(std::string_view url);  // "request for url (URL) was cancelled"
// "error following redirect for url (URL): " and why.
std::string redirect_error(std::string_view url, std::string_view reason);
// What the network's limits refused of an exchange that ended with `code`: a response head past
// its limit ("response head for url (URL) is larger than N bytes") or a redirect that libcurl
// would not follow. Nothing for any other end.
std::optional<std::string> refused_error(const framework::net::Transfer& handle, CURLcode code,
                                         std::string_view url);

// "http" or "https" for a URL that parses as one (in any spelling of its scheme), else nothing.
std::optional<std::string> scheme_of(const std::string& url);

// Call once before any thread makes requests.
void initialize();

// A libcurl handle with the low-speed window that its limits count.
using EasyHandle = framework::net::Transfer;

// "1 second", "1.5 seconds": how every error text names a limit's duration.
using framework::net::duration_text;

// The trust store of `options` as one PEM blob; empty when the system store alone applies.
Result<std::string> ca_bundle(const Options& options);

// Settings every handle gets: the network's limits over http and https, TLS trust (`bundle` must
// outlive the handle's use), the low-speed window of `options`; `cancelled` ends it when true.
void apply_common_options(EasyHandle& handle, const std::string& bundle,
                          const Options& options = {}, std::function<bool()> cancelled = {});

// Parses `url` with libcurl's URL parser and sets its encoded form on `handle`, with redirects
// allowed only to schemes no weaker than its own. A URL without a scheme, or with one other than
// http and https, fails with "error building request for url (URL): ..." and nothing is sent.
Status set_url(CURL* handle, const std::string& url);

class Client {
 public:
  static Result<Client> create(const Options& options);

  // `body_on_error`: whether the body of a status outside 2xx is read too.
  Result<Response> get(const std::string& url, const Headers& headers = {},
                       bool body_on_error = true, const RequestOptions& request = {});
  Result<Response> post(const std::string& url, const Headers& headers,
                        std::optional<std::string> body, bool body_on_error = true,
                        const RequestOptions& request = {});

 private:
  struct Hop;
  Client(std::string bundle, const Options& options)
      : bundle_(std::move(bundle)), options_(options) {}
  Result<Response> perform(const std::string& url, const Headers& headers,
                           const std::optional<std::string>* post_body, bool body_on_error,
                           const RequestOptions& request);
  Result<Response> perform_hop(const Hop& hop, bool body_on_error, const RequestOptions& request,
                               std::chrono::steady_clock::time_point deadline,
                               std::string& redirect_to);
  std::string bundle_;
  Options options_;
};

}  // namespace launcher::http
