/*
 * Sets up libcurl transfers with the launcher's limits and checks the addresses they go to.
 * Addresses pass through parse_url; a Transfer takes a handle with reset and then its options with
 * apply_limits. While the transfer runs, the header, progress and body callbacks end it through
 * their return value. The limits on head, speed and size, and a cancel, also leave a flag that
 * tells the caller why. libcurl holds bare pointers to that state, so it must outlive the
 * transfer.
 */
#include "framework/curl_limits.hpp"

#include <fstream>
#include <sstream>
#include <string_view>

namespace framework::net {
namespace {

// A line that libcurl refuses on its own must count as a head past the launcher's limit.
static_assert(limits::kResponseHeadBytes == CURL_MAX_HTTP_HEADER);

constexpr const char* kSystemBundles[] = {"/etc/ssl/certs/ca-certificates.crt",
                                          "/etc/pki/tls/certs/ca-bundle.crt"};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// libcurl allocates the text, so it is copied and given back with curl_free. A part that cannot be
// read gives an empty string, not an error.
std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string copy(text);
  curl_free(text);
  return copy;
}

bool accepts(Schemes schemes, std::string_view scheme) {
  return scheme == "https" || (schemes == Schemes::HttpOrHttps && scheme == "http");
}

}  // namespace

Result<std::string> trust_bundle(const std::optional<std::string>& extra_ca_file) {
  // An empty bundle makes apply_limits leave libcurl's default certificates in place.
  if (!extra_ca_file) return std::string();
  const auto extra = read_file(*extra_ca_file);
  if (!extra) return fail("cannot read the certificate file " + *extra_ca_file);
  std::string bundle;
  // The first bundle that can be read is used; with none of them, the extra file stands alone.
  for (const char* path : kSystemBundles) {
    if (auto system = read_file(path)) {
      bundle = std::move(*system);
      break;
    }
  }
  // The bundle takes the place of libcurl's default file, which is why the system certificates go
  // into it too. The newline keeps a file without a final one from running into the first line of
  // the next.
  return bundle + "\n" + *extra;
}

std::expected<ParsedUrl, UrlRefusal> parse_url(const std::string& url, Schemes schemes) {
  std::unique_ptr<CURLU, UrlCleanup> parsed(curl_url());
  if (!parsed) return std::unexpected(UrlRefusal{.reason = "out of memory"});
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE);
  // A refused scheme is reported by its flag with an empty reason, so the caller can tell it from
  // a malformed address.
  if (code == CURLUE_UNSUPPORTED_SCHEME || code == CURLUE_BAD_SCHEME) {
    return std::unexpected(UrlRefusal{.scheme = true, .reason = {}});
  }
  if (code != CURLUE_OK) return std::unexpected(UrlRefusal{.reason = curl_url_strerror(code)});
  ParsedUrl result;
  result.scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  // libcurl may support further schemes, such as ftp, so one that it accepts is still held to the
  // caller's choice.
  if (!accepts(schemes, result.scheme)) {
    return std::unexpected(UrlRefusal{.scheme = true, .reason = {}});
  }
  result.text = url_part(parsed.get(), CURLUPART_URL);
  // The port is written out even when the address leaves it out, so an https address without a
  // port and one with port 443 on the same host give equal origins.
  result.origin = result.scheme + "://" + url_part(parsed.get(), CURLUPART_HOST) + ":" +
                  url_part(parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return result;
}

// Nothing means that the step may be taken: http may lead to http or https, https only to https.
std::optional<std::string> redirect_refusal(std::string_view from_scheme, const std::string& to) {
  const auto next = parse_url(to, Schemes::HttpOrHttps);
  if (!next) return "it leads to an address that is not http or https";
  if (from_scheme == "https" && next->scheme != "https") return "it leads from https to plain http";
  return std::nullopt;
}

// Call it after apply_limits, which also writes the redirect protocols: in the other order an http
// address could no longer lead to another http one. libcurl copies the text, so url need not
// outlive the call.
void set_url(CURL* handle, const ParsedUrl& url) {
  curl_easy_setopt(handle, CURLOPT_URL, url.text.c_str());
  // An https address may only lead on to https; a plain one may move up.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                   url.scheme == "https" ? "https" : "http,https");
}

// Slow means that a whole window has passed since the first call and fewer than bytes_ arrived in
// the latest one. Before the first window is over, the answer is false even if nothing has moved.
bool LowSpeedWindow::too_slow(Clock::time_point now, std::uint64_t moved) {
  if (!since_) since_ = now;
  // moved is a running total, so only its growth since the last call is recorded.
  if (moved > moved_) {
    recent_.push_back({now, moved - moved_});
    in_recent_ += moved - moved_;
  }
  // A new request of a redirect counts from 0 again.
  moved_ = moved;
  // With a window of 30 seconds, at second 50 an amount from second 20 is dropped and one from
  // second 21 stays.
  while (!recent_.empty() && recent_.front().at <= now - window_) {
    in_recent_ -= recent_.front().bytes;
    recent_.pop_front();
  }
  // Keeps the queue short on a fast transfer by dropping old entries while the rest still reach
  // bytes_. With bytes_ at 100 and entries of 60, 50 and 70, the 60 goes (120 left) and the 50
  // stays, as 70 would be too few. The verdict is unchanged, since the dropped entries would leave
  // the window first anyway.
  while (recent_.size() > 1 && in_recent_ - recent_.front().bytes >= bytes_) {
    in_recent_ -= recent_.front().bytes;
    recent_.pop_front();
  }
  return now - *since_ >= window_ && in_recent_ < bytes_;
}

std::string duration_text(std::chrono::milliseconds duration) {
  const long long ms = duration.count();
  std::string text = std::to_string(ms / 1000);
  if (const long long fraction = ms % 1000; fraction != 0) {
    // Adding 1000 keeps leading zeros: 1050 ms has the fraction 50, which becomes "1050", then
    // "050", then "05", for "1.05 seconds".
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + (ms == 1000 ? " second" : " seconds");
}

std::string low_speed_text(std::chrono::seconds window) {
  return "fewer than " + std::to_string(limits::kLowSpeedBytes) + " bytes received in " +
         duration_text(window);
}

void Transfer::reset(CURL* handle) {
  // The old handle goes first, as it still points at the watch.
  handle_.reset(handle);
  watch_.reset();
}

void Transfer::apply_limits(const std::string& bundle, Schemes schemes,
                            std::chrono::seconds low_speed_window,
                            std::function<bool()> cancelled) {
  CURL* handle = handle_.get();
  const char* protocols = schemes == Schemes::HttpsOnly ? "https" : "http,https";
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limits::kMaxRedirects);
  // Keeps libcurl from using signals for its timeouts, which would be a hazard with several
  // threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!bundle.empty()) {
    // NOCOPY makes libcurl refer to the caller's string, so bundle must stay alive and unchanged
    // until the transfer is over.
    curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(limits::kConnectTimeout.count()));
  // On the heap, so the address handed to the callbacks below does not depend on where the
  // Transfer itself lives.
  watch_ = std::make_unique<Watch>(Watch{.window = LowSpeedWindow(low_speed_window),
                                         .cancelled = std::move(cancelled),
                                         .handle = handle});
  // libcurl calls this at least once a second while a transfer waits, and after every chunk.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, watch_.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, watch_.get());
}

size_t Transfer::on_header(char* data, size_t size, size_t count, void* watch) {
  // Returning less than the line ends the transfer.
  return static_cast<Watch*>(watch)->admit_header(std::string_view(data, size * count))
             ? size * count
             : 0;
}

bool Transfer::admit_header(std::string_view line) { return !watch_ || watch_->admit_header(line); }

bool Transfer::Watch::admit_header(std::string_view line) {
  // Every response of a redirect chain, and each interim answer, starts a head of its own.
  if (line.starts_with("HTTP/")) {
    head_bytes = 0;
    in_head = true;
  } else if (line == "\r\n" || line == "\n") {
    in_head = false;
  }
  // Trailers after a chunked body bring no status line, so they add to the count of the head
  // before them.
  head_bytes += line.size();
  if (head_bytes <= limits::kResponseHeadBytes) return true;
  head_too_large = true;
  return false;
}

// An overlong head shows in two ways: by the count kept here, or by libcurl refusing a line itself
// with CURLE_OUT_OF_MEMORY. in_head keeps that code from being read this way once the head has
// ended.
bool Transfer::head_too_large(CURLcode code) const {
  return watch_ && (watch_->head_too_large || (code == CURLE_OUT_OF_MEMORY && watch_->in_head));
}

std::optional<std::string> Transfer::refused_redirect(CURLcode code) const {
  if (code != CURLE_UNSUPPORTED_PROTOCOL) return std::nullopt;
  long redirects = 0;
  curl_easy_getinfo(handle_.get(), CURLINFO_REDIRECT_COUNT, &redirects);
  char* target = nullptr;
  curl_easy_getinfo(handle_.get(), CURLINFO_EFFECTIVE_URL, &target);
  // With no redirect followed, the code concerns the first address, which is not a refused
  // redirect.
  if (redirects == 0 || target == nullptr) return std::nullopt;
  // libcurl refuses a plain http target only after an https address (see set_url).
  return redirect_refusal("https", target);
}

int Transfer::on_progress(void* self, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded) {
  auto* watch = static_cast<Watch*>(self);
  // Non-zero ends the transfer.
  return watch->fault.guard(1, [&] {
    // Asked before the speed check, so a cancel also works while the connection is still being
    // made.
    if (watch->cancelled && watch->cancelled()) {
      watch->was_cancelled = true;
      return 1;
    }
    // The window opens once the connection stands, as connecting has a limit of its own.
    curl_off_t connected = 0;
    curl_easy_getinfo(watch->handle, CURLINFO_PRETRANSFER_TIME_T, &connected);
    // Sent bytes count as well, so a long upload does not look stalled.
    const auto moved = static_cast<std::uint64_t>(downloaded + uploaded);
    if (connected == 0 && moved == 0) return 0;
    if (watch->window.too_slow(LowSpeedWindow::Clock::now(), moved)) {
      watch->stalled = true;
      return 1;
    }
    return 0;
  });
}

void CappedBody::attach(CURL* handle) {
  // libcurl keeps the pointer to this object, which must stay at its address until the transfer
  // ends.
  handle_ = handle;
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CappedBody::write);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
}

size_t CappedBody::write(char* data, size_t size, size_t count, void* self) {
  auto* body = static_cast<CappedBody*>(self);
  // Returning less than the chunk ends the transfer.
  return body->fault_.guard(std::size_t{0},
                            [&] { return body->keep(std::string_view(data, size * count)); });
}

std::size_t CappedBody::keep(std::string_view chunk) {
  // Unless refusals are kept, a status outside 200 to 299 ends the transfer at the first chunk.
  // The cap's flag stays unset, which tells this case from a body that is too large.
  if (!keep_refusals_) {
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;
  }
  // admit fills this in on the first chunk only, after checking it against the cap, so the
  // reservation below happens at most once and stays within the cap.
  curl_off_t announced = -1;
  if (!cap_.admit(handle_, chunk.size(), &announced)) return 0;
  // One allocation for a body of announced length instead of doubling through it.
  if (announced > 0) bytes_.reserve(static_cast<std::size_t>(announced));
  bytes_.append(chunk);
  return chunk.size();
}

// The announced length is checked once, to refuse early; the chunks are counted as well, since a
// response may announce no length.
bool BodyCap::admit(CURL* handle, std::size_t chunk, curl_off_t* announced) {
  if (!sized_) {
    sized_ = true;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > 0 && static_cast<std::uint64_t>(length) > cap_) {
      too_large_ = true;
      return false;
    }
    if (announced != nullptr) *announced = length;
  }
  // A subtraction cannot overflow here, as taken_ stays within cap_. With a cap of 100 and 90
  // taken, a chunk of 10 passes and one of 11 is refused.
  if (chunk > cap_ - taken_) {
    too_large_ = true;
    return false;
  }
  taken_ += chunk;
  return true;
}

}  // namespace framework::net
