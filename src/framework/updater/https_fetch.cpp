#include "framework/updater/https_fetch.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

namespace framework::updater {
namespace {


constexpr const char* kSystemBundles[] = {"/etc/ssl/certs/ca-certificates.crt",
                                          "/etc/pki/tls/certs/ca-bundle.crt"};

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// libcurl's CA file replaces the system store, so an extra CA travels with the system's bundle.
Result<std::string> trust_bundle(const FetchOptions& options) {
  if (!options.extra_ca_file) return std::string();
  const auto extra = read_file(*options.extra_ca_file);
  if (!extra) return fail("cannot read the certificate file " + *options.extra_ca_file);
  std::string bundle;
  for (const char* path : kSystemBundles) {
    if (auto system = read_file(path)) {
      bundle = std::move(*system);
      break;
    }
  }
  return bundle + "\n" + *extra;
}

struct BodySink {
  std::vector<std::uint8_t> body;
  std::size_t max_bytes = 0;
  bool too_large = false;
};

size_t append_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  const std::size_t length = size * count;
  if (length > sink->max_bytes - sink->body.size()) {
    sink->too_large = true;
    return 0;
  }
  sink->body.insert(sink->body.end(), data, data + length);
  return length;
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The encoded form of an https address, as libcurl's URL parser reads it.
Result<std::string> parsed_https_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed ||
      curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return fail("refusing " + url + ": not a valid address");
  }
  char* scheme = nullptr;
  char* text = nullptr;
  curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0);
  curl_url_get(parsed.get(), CURLUPART_URL, &text, 0);
  const bool https = scheme != nullptr && std::string_view(scheme) == "https";
  std::string result = text != nullptr ? text : "";
  curl_free(scheme);
  curl_free(text);
  if (!https) return fail("refusing " + url + ": not an HTTPS address");
  return result;
}

}  // namespace

Result<std::vector<std::uint8_t>> https_get(const std::string& url,
                                                      const FetchOptions& options) {
  auto address = parsed_https_url(url);
  if (!address) return std::unexpected(address.error());
  auto bundle = trust_bundle(options);
  if (!bundle) return std::unexpected(bundle.error());

  EasyHandle handle(curl_easy_init());
  if (!handle) return fail("cannot start a download");
  BodySink sink;
  sink.max_bytes = options.max_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* easy = handle.get();
  curl_easy_setopt(easy, CURLOPT_URL, address->c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A connection that stalls or trickles ends the call instead of leaving the page waiting for
  // ever; the caller bounds the whole time of small answers. libcurl measures bytes per second.
  const long window = std::max<long>(1, static_cast<long>(options.low_speed_window.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT,
                   static_cast<long>(limits::kConnectTimeout.count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT,
                   std::max<long>(1, limits::kLowSpeedBytes / window));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, window);
  if (options.total_time) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_time->count()));
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
  curl_blob blob{bundle->data(), bundle->size(), CURL_BLOB_NOCOPY};
  if (!bundle->empty()) curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);

  const CURLcode code = curl_easy_perform(easy);
  if (sink.too_large) {
    return fail(url + " sent more than " + std::to_string(options.max_bytes) + " bytes");
  }
  if (code == CURLE_UNSUPPORTED_PROTOCOL) {
    return fail("cannot fetch " + url + ": it redirects to an address that is not HTTPS");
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
  return std::move(sink.body);
}

}  // namespace framework::updater
