#include "framework/updater/https_fetch.hpp"

#include <curl/curl.h>

#include "framework/curl_limits.hpp"

namespace framework::updater {
namespace {

// A body handed on piece by piece, ended the moment it would pass its cap. The body of a refusal
// is counted against the cap but not handed on, so the status still names the failure.
class StreamedBody {
 public:
  StreamedBody(std::size_t cap, const BodyWriter& write) : cap_(cap), write_(write) {}
  StreamedBody(const StreamedBody&) = delete;
  StreamedBody& operator=(const StreamedBody&) = delete;

  void attach(CURL* handle) {
    handle_ = handle;
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &StreamedBody::receive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
  }
  bool too_large() const { return cap_.too_large(); }
  const std::optional<Error>& write_failure() const { return write_failure_; }
  void rethrow_callback_fault() const { fault_.rethrow(); }

 private:
  static size_t receive(char* data, size_t size, size_t count, void* self) {
    auto* body = static_cast<StreamedBody*>(self);
    // Returning less than the chunk ends the transfer.
    return body->fault_.guard(std::size_t{0}, [&] {
      return body->pass_on(std::span(reinterpret_cast<const std::uint8_t*>(data), size * count));
    });
  }

  std::size_t pass_on(std::span<const std::uint8_t> chunk) {
    if (!cap_.admit(handle_, chunk.size())) return 0;
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return chunk.size();
    if (auto written = write_(chunk); !written) {
      write_failure_ = written.error();
      return 0;
    }
    return chunk.size();
  }

  CURL* handle_ = nullptr;
  net::BodyCap cap_;
  const BodyWriter& write_;
  std::optional<Error> write_failure_;
  net::CallbackFault fault_;
};

template <class Body>
Status get_into(const std::string& url, const FetchOptions& options, Body& body) {
  auto address = net::parse_url(url, net::Schemes::HttpsOnly);
  if (!address) {
    return fail("refusing " + url +
                (address.error().scheme ? ": not an HTTPS address" : ": not a valid address"));
  }
  auto bundle = net::trust_bundle(options.extra_ca_file);
  if (!bundle) return std::unexpected(bundle.error());

  net::Transfer transfer(curl_easy_init());
  if (!transfer) return fail("cannot start a download");
  CURL* easy = transfer.get();
  // A connection that stalls or trickles ends the call instead of leaving the page waiting for
  // ever; the caller bounds the whole time of small answers.
  transfer.apply_limits(*bundle, net::Schemes::HttpsOnly, options.low_speed_window);
  net::set_url(easy, *address);
  if (options.total_time) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_time->count()));
  }
  char error_text[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  body.attach(easy);

  const CURLcode code = curl_easy_perform(easy);
  transfer.rethrow_callback_fault();
  body.rethrow_callback_fault();
  if (body.too_large()) {
    return fail(url + " sent more than " + std::to_string(options.max_bytes) + " bytes");
  }
  if (transfer.stalled()) {
    return fail("cannot fetch " + url + ": too slow, " +
                net::low_speed_text(options.low_speed_window));
  }
  if (transfer.head_too_large(code)) {
    return fail(url + " sent a response head larger than " +
                std::to_string(limits::kResponseHeadBytes) + " bytes");
  }
  if (auto why = transfer.refused_redirect(code)) {
    return fail("cannot fetch " + url + ": redirect refused: " + *why);
  }
  if (code != CURLE_OK) {
    const std::string reason = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    return fail("cannot fetch " + url + ": " + reason);
  }
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return fail(url + " answered HTTP " + std::to_string(status));
  }
  return {};
}

}  // namespace

Result<std::string> https_get(const std::string& url, const FetchOptions& options) {
  net::CappedBody body(options.max_bytes);
  if (auto fetched = get_into(url, options, body); !fetched) {
    return std::unexpected(fetched.error());
  }
  return body.take();
}

Status https_get_streamed(const std::string& url, const FetchOptions& options,
                          const BodyWriter& write) {
  StreamedBody body(options.max_bytes, write);
  const auto fetched = get_into(url, options, body);
  // A file that cannot be written is what ended the transfer, whatever libcurl made of it.
  if (body.write_failure()) return std::unexpected(*body.write_failure());
  return fetched;
}

}  // namespace framework::updater
