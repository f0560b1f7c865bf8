#include "framework/updater/https_fetch.hpp"

#include <curl/curl.h>

#include "framework/curl_limits.hpp"

namespace framework::updater {

Result<std::string> https_get(const std::string& url, const FetchOptions& options) {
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
  net::CappedBody body(options.max_bytes);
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
  return body.take();
}

}  // namespace framework::updater
