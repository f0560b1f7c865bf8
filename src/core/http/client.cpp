/*
 * Runs GET and POST exchanges over libcurl and returns a status with a size-capped body, or an
 * error text. Both methods lead to `perform`, which checks the headers and URL and walks the
 * redirect chain; `perform_hop` makes one request on a fresh handle and hands back a redirect
 * target through `redirect_to`. The hops of a small request share one deadline, while each hop
 * gets its own body sink.
 */
#include "core/http/client.hpp"

#include <algorithm>
#include <cstdint>

namespace launcher::http {
namespace {

namespace net = framework::net;

std::size_t body_cap(BodyKind kind) {
  return kind == BodyKind::Manifest ? framework::limits::kManifestBodyBytes
                                    : framework::limits::kSmallBodyBytes;
}

Result<net::ParsedUrl> parse_url(const std::string& url) {
  auto parsed = net::parse_url(url, net::Schemes::HttpOrHttps);
  if (parsed) return std::move(*parsed);
  // A scheme failure gets fixed wording; other parse failures keep the parser's reason.
  const std::string reason =
      parsed.error().scheme ? "the URL has no scheme http or https" : parsed.error().reason;
  return fail("error building request for url (" + url + "): " + reason);
}

// Other 3xx codes, such as 304, go back to the caller as ordinary responses.
bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Header names ignore case, so "Authorization" and "AUTHORIZATION" both match.
bool is_credential(std::string_view header) {
  constexpr std::string_view kAuthorization = "authorization";
  if (header.size() != kAuthorization.size()) return false;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const char c = header[i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != kAuthorization[i]) return false;
  }
  return true;
}

// A header value may hold the tab and any byte from the blank upwards except DEL; anything else
// would let a value break out of its line.
bool is_header_value(std::string_view value) {
  for (const char c : value) {
    // Where `char` is signed, bytes from 0x80 up would be negative and fail the test below 0x20;
    // the cast keeps UTF-8 values valid.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

std::string sending_error(std::string_view url) {
  return "error sending request for url (" + std::string(url) + ")";
}

std::string cancelled_error(std::string_view url) {
  return "request for url (" + std::string(url) + ") was cancelled";
}

std::string stalled_error(std::string_view url, std::chrono::seconds window) {
  return "request for url (" + std::string(url) + ") stalled: " + net::low_speed_text(window);
}

std::string redirect_error(std::string_view url, std::string_view reason) {
  return "error following redirect for url (" + std::string(url) + "): " + std::string(reason);
}

// Separates refusals by the limits from other endings. An empty result leaves the caller to judge
// `code` itself.
std::optional<std::string> refused_error(const EasyHandle& handle, CURLcode code,
                                         std::string_view url) {
  if (handle.head_too_large(code)) {
    return "response head for url (" + std::string(url) + ") is larger than " +
           std::to_string(framework::limits::kResponseHeadBytes) + " bytes";
  }
  if (auto why = handle.refused_redirect(code)) return redirect_error(url, *why);
  return std::nullopt;
}

std::string transfer_error_text(CURLcode code, long status, std::string_view url,
                                std::chrono::seconds low_speed_window) {
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    return "error following redirect for url (" + std::string(url) + ")";
  }
  // With status 0 these codes fall through to the sending error: a timeout before any head is a
  // failed send, one after a 200 is a stall.
  if ((code == CURLE_OPERATION_TIMEDOUT || code == CURLE_ABORTED_BY_CALLBACK) && status != 0) {
    return stalled_error(url, low_speed_window);
  }
  // Once the head has arrived the request was sent; what broke was the body.
  if (status != 0) return kDecodeError;
  return sending_error(url);
}

std::optional<std::string> scheme_of(const std::string& url) {
  auto parsed = net::parse_url(url, net::Schemes::HttpOrHttps);
  if (!parsed) return std::nullopt;
  return std::move(parsed->scheme);
}

void initialize() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Result<std::string> ca_bundle(const Options& options) {
  return net::trust_bundle(options.extra_ca_file);
}

void apply_common_options(EasyHandle& handle, const std::string& bundle, const Options& options,
                          std::function<bool()> cancelled) {
  handle.apply_limits(bundle, net::Schemes::HttpOrHttps, options.low_speed_window,
                      std::move(cancelled));
}

Status set_url(CURL* handle, const std::string& url) {
  auto parsed = parse_url(url);
  if (!parsed) return std::unexpected(parsed.error());
  net::set_url(handle, *parsed);
  return {};
}

// The trust bundle is built once here and reused by every request of the client.
Result<Client> Client::create(const Options& options) {
  auto bundle = ca_bundle(options);
  if (!bundle) return std::unexpected(bundle.error());
  return Client(std::move(*bundle), options);
}

// One request of a redirect chain: what is sent to `url`.
struct Client::Hop {
  std::string url;
  // Refers to the caller's list, so a hop must not outlive the `perform` call that made it.
  const Headers& headers;
  bool post = false;
  // Absent and empty differ: both post zero bytes, but only an absent body suppresses the content
  // type.
  std::optional<std::string> body;
  bool credentials = true;  // headers that carry a credential go out too
};

Result<Response> Client::get(const std::string& url, const Headers& headers, bool body_on_error,
                             const RequestOptions& request) {
  return perform(url, headers, nullptr, body_on_error, request);
}

Result<Response> Client::post(const std::string& url, const Headers& headers,
                              std::optional<std::string> body, bool body_on_error,
                              const RequestOptions& request) {
  return perform(url, headers, &body, body_on_error, request);
}

// `post_body` has three states: null means GET, a pointer to an empty optional means POST without
// a body, and a pointer to a value means POST with that body.
Result<Response> Client::perform(const std::string& url, const Headers& headers,
                                 const std::optional<std::string>* post_body, bool body_on_error,
                                 const RequestOptions& request) {
  for (const auto& header : headers) {
    // The value is not shown: it may be a credential.
    if (!is_header_value(header.second)) {
      return fail("error building request for url (" + url + "): invalid value of header " +
                  header.first);
    }
  }
  auto first = parse_url(url);
  if (!first) return std::unexpected(first.error());

  // Redirects are followed here rather than by libcurl, which would re-send a body to any host.
  Hop hop{.url = url,
          .headers = headers,
          .post = post_body != nullptr,
          .body = post_body ? *post_body : std::nullopt};
  // Holds the parsed URL of the hop being made, against which the next target's scheme and origin
  // are compared.
  net::ParsedUrl current = std::move(*first);
  // The bound on a small request's time holds for its whole redirect chain.
  const auto deadline = std::chrono::steady_clock::now() + options_.small_request_total;
  // `redirects` counts those already followed. With a limit of 2, two are followed and the third
  // is refused.
  for (long redirects = 0;; ++redirects) {
    std::string redirect_to;
    auto response = perform_hop(hop, body_on_error, request, deadline, redirect_to);
    if (!response || redirect_to.empty()) return response;
    // Refusals name the URL the caller asked for, not the hop that redirected.
    const auto refuse = [&](std::string_view why) { return fail(redirect_error(url, why)); };
    if (redirects == framework::limits::kMaxRedirects) return refuse("too many redirects");
    if (auto why = net::redirect_refusal(current.scheme, redirect_to)) return refuse(*why);
    auto next = parse_url(redirect_to);
    if (!next) return std::unexpected(next.error());
    const bool same_origin = next->origin == current.origin;
    const long status = response->status;
    // A 303 drops the body whatever the method was; 301 and 302 do so only for a POST. 307 and 308
    // keep both method and body, so a POST with a body continues only within the same origin.
    if (status == 303 || (hop.post && (status == 301 || status == 302))) {
      // As browsers do: the request goes on as a GET without its body.
      hop.post = false;
      hop.body.reset();
    } else if (hop.post && hop.body && !same_origin) {
      return refuse("it would send the request body to another origin");
    }
    // This is never set back: in a chain from origin A to B and back to A, the last request also
    // goes without credentials.
    if (!same_origin) hop.credentials = false;
    hop.url = redirect_to;
    current = std::move(*next);
  }
}

// `redirect_to` stays empty unless a redirect status came with a target; `perform` takes an empty
// one as the end of the chain. The checks after the transfer run from the most specific cause to
// the most general, because several causes can surface as the same libcurl code.
Result<Response> Client::perform_hop(const Hop& hop, bool body_on_error,
                                     const RequestOptions& request,
                                     std::chrono::steady_clock::time_point deadline,
                                     std::string& redirect_to) {
  const std::string& url = hop.url;
  EasyHandle handle(curl_easy_init());
  if (!handle) return fail(sending_error(url));
  CURL* curl = handle.get();

  Response response;
  // The smaller bound wins and decides the error text. With a cap of 100, a budget of 30 caps the
  // body at 30 and fails with `over_budget`; a budget of 200 leaves the cap at 100 and its size
  // message.
  const bool budgeted = request.budget && *request.budget < body_cap(request.kind);
  net::CappedBody sink(budgeted ? *request.budget : body_cap(request.kind), body_on_error);
  apply_common_options(handle, bundle_, options_, request.cancelled);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  if (auto set = set_url(curl, url); !set) return std::unexpected(set.error());
  sink.attach(curl);
  if (request.kind == BodyKind::Small) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // libcurl reads a timeout of 0 as no limit, so a deadline that has already passed, say 20 ms
    // ago, becomes 1 ms instead.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, std::max<long>(1, static_cast<long>(left.count())));
  }

  // libcurl keeps a pointer to this list rather than a copy, so it has to live until the transfer
  // is over.
  std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
  for (const auto& [name, value] : hop.headers) {
    if (!hop.credentials && is_credential(name)) continue;
    const std::string line = name + ": " + value;
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  }
  if (hop.post) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    const std::string& body = hop.body.has_value() ? *hop.body : std::string();
    // The size must be set before `CURLOPT_COPYPOSTFIELDS`, which copies that many bytes at once;
    // without it the body would end at its first zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // curl adds a form content type and "Expect" on its own; the launcher sends neither.
    if (!hop.body.has_value()) {
      // A name with nothing after the colon tells libcurl to leave out its own header of that
      // name.
      header_list.reset(curl_slist_append(header_list.release(), "Content-Type:"));
    }
    header_list.reset(curl_slist_append(header_list.release(), "Expect:"));
  }
  if (header_list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  const CURLcode code = curl_easy_perform(curl);
  // Faults kept from the callbacks are raised here, before the transfer's code is turned into an
  // ordinary error.
  handle.rethrow_callback_fault();
  sink.rethrow_callback_fault();
  if (auto refused = refused_error(handle, code, url)) return fail(*refused);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // Tested ahead of `code`: a body stopped at its cap also ends the transfer with an error, which
  // would otherwise read as a decoding failure.
  if (sink.too_large() && budgeted) return fail(request.over_budget);
  if (sink.too_large()) {
    return fail("response body for url (" + url + ") is larger than " + std::to_string(sink.cap()) +
                " bytes");
  }
  // Comes before the stall test, since a cancel and a stall can both end the transfer through a
  // callback.
  if (handle.cancelled()) return fail(cancelled_error(url));
  if (code == CURLE_OPERATION_TIMEDOUT || handle.stalled()) {
    curl_off_t connected = 0;
    curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
    // A connect time of 0 means no connection was made, so this is a failed send rather than a
    // stall.
    if (connected == 0) return fail(sending_error(url));
    // The clock tells a small request's bound on its whole time from the low-speed window.
    if (request.kind == BodyKind::Small &&
        std::chrono::steady_clock::now() >= deadline - std::chrono::milliseconds(5)) {
      // The 5 ms of slack cover a timer that fires slightly early. With the deadline at 30,000 ms,
      // an end at 29,996 gets this text and one at 29,990 counts as a stall.
      return fail("request for url (" + url + ") took longer than " +
                  duration_text(options_.small_request_total));
    }
    return fail(stalled_error(url, options_.low_speed_window));
  }
  if (is_redirect(response.status)) {
    // libcurl resolves a relative `Location` to a full URL. The text belongs to the handle, so it
    // is copied before the handle goes away. A redirect without a target leaves `redirect_to`
    // empty and reaches the caller as a response.
    char* location = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
    if (location != nullptr) redirect_to = location;
  }
  // A refusal keeps its status when its body was not wanted, and also when it broke off.
  if (code != CURLE_OK && response.status != 0 && !response.success()) return response;
  // What is left is a missing head, status 0, which gives the sending error, or a 2xx whose body
  // broke, which gives `kDecodeError`. Timeouts have returned above, so the default window is
  // never shown.
  if (code != CURLE_OK) return fail(transfer_error_text(code, response.status, url));
  // The body is filled in only here; a response returned after a broken transfer has an empty one.
  response.body = sink.take();
  return response;
}

}  // namespace launcher::http
