#pragma once
// One HTTP exchange at a time over libcurl, with the behaviour every request of the launcher shares:
// TLS verified against the system's store (plus one extra certificate that only tests set),
// redirects followed as a browser would, no time limit, the whole body read into memory. A header
// value holding a control character other than the tab is refused before anything is sent.

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace launcher::http {

struct Options {
  std::optional<std::string> extra_ca_file;  // a PEM file trusted besides the system's store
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
std::string transfer_error_text(CURLcode code, long status, std::string_view url);

// Call once before any thread makes requests.
void initialize();

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// The trust store of `options` as one PEM blob; empty when the system store alone applies.
Result<std::string> ca_bundle(const Options& options);

// Settings every handle gets: redirects, TLS trust (`bundle` must outlive the handle's use).
void apply_common_options(CURL* handle, const std::string& bundle);

class Client {
 public:
  static Result<Client> create(const Options& options);

  // `body_on_error`: whether the body of a status outside 2xx is read too.
  Result<Response> get(const std::string& url, const Headers& headers = {},
                       bool body_on_error = true);
  Result<Response> post(const std::string& url, const Headers& headers,
                        std::optional<std::string> body, bool body_on_error = true);

 private:
  explicit Client(std::string bundle) : bundle_(std::move(bundle)) {}
  Result<Response> perform(const std::string& url, const Headers& headers,
                           const std::optional<std::string>* post_body, bool body_on_error);
  std::string bundle_;
};

}  // namespace launcher::http
