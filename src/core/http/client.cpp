#include "core/http/client.hpp"

#include <fstream>
#include <sstream>

namespace launcher::http {
namespace {

constexpr const char* kSystemBundles[] = {"/etc/ssl/certs/ca-certificates.crt",
                                          "/etc/pki/tls/certs/ca-bundle.crt"};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

struct BodySink {
  CURL* handle;
  std::string* body;
  bool body_on_error;
  bool refused = false;  // the status said failure and its body is not wanted
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<BodySink*>(user);
  if (!sink->body_on_error) {
    long status = 0;
    curl_easy_getinfo(sink->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
      sink->refused = true;
      return 0;
    }
  }
  sink->body->append(data, size * count);
  return size * count;
}

// A header value may hold the tab and any byte from the blank upwards except DEL; anything else
// would let a value break out of its line.
bool is_header_value(std::string_view value) {
  for (const char c : value) {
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

std::string transfer_error_text(CURLcode code, long status, std::string_view url) {
  if (code == CURLE_TOO_MANY_REDIRECTS) {
    return "error following redirect for url (" + std::string(url) + ")";
  }
  // Once the head has arrived the request was sent; what broke was the body.
  if (status != 0) return kDecodeError;
  return sending_error(url);
}

void initialize() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Result<std::string> ca_bundle(const Options& options) {
  if (!options.extra_ca_file) return std::string();
  auto extra = read_file(*options.extra_ca_file);
  if (!extra) return fail("cannot read certificate file " + *options.extra_ca_file);
  std::string bundle;
  for (const char* path : kSystemBundles) {
    if (auto system = read_file(path)) {
      bundle = std::move(*system);
      break;
    }
  }
  bundle += "\n";
  bundle += *extra;
  return bundle;
}

void apply_common_options(CURL* handle, const std::string& bundle) {
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!bundle.empty()) {
    curl_blob blob{const_cast<char*>(bundle.data()), bundle.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
  }
}

Result<Client> Client::create(const Options& options) {
  auto bundle = ca_bundle(options);
  if (!bundle) return std::unexpected(bundle.error());
  return Client(std::move(*bundle));
}

Result<Response> Client::get(const std::string& url, const Headers& headers, bool body_on_error) {
  return perform(url, headers, nullptr, body_on_error);
}

Result<Response> Client::post(const std::string& url, const Headers& headers,
                              std::optional<std::string> body, bool body_on_error) {
  return perform(url, headers, &body, body_on_error);
}

Result<Response> Client::perform(const std::string& url, const Headers& headers,
                                 const std::optional<std::string>* post_body,
                                 bool body_on_error) {
  for (const auto& header : headers) {
    // The value is not shown: it may be a credential.
    if (!is_header_value(header.second)) {
      return fail("error building request for url (" + url + "): invalid value of header " +
                  header.first);
    }
  }
  EasyHandle handle(curl_easy_init());
  if (!handle) return fail(sending_error(url));
  CURL* curl = handle.get();

  Response response;
  BodySink sink{curl, &response.body, body_on_error};
  apply_common_options(curl, bundle_);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

  std::unique_ptr<curl_slist, HeaderListDeleter> header_list;
  for (const auto& [name, value] : headers) {
    const std::string line = name + ": " + value;
    header_list.reset(curl_slist_append(header_list.release(), line.c_str()));
  }
  if (post_body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    const std::string& body = post_body->has_value() ? **post_body : std::string();
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    // curl adds a form content type and "Expect" on its own; the launcher sends neither.
    if (!post_body->has_value()) {
      header_list.reset(curl_slist_append(header_list.release(), "Content-Type:"));
    }
    header_list.reset(curl_slist_append(header_list.release(), "Expect:"));
  }
  if (header_list) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get());

  const CURLcode code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // A refusal keeps its status when its body was not wanted, and also when it broke off.
  if (code != CURLE_OK && code != CURLE_TOO_MANY_REDIRECTS && response.status != 0 &&
      !response.success()) {
    response.body.clear();
    return response;
  }
  if (code != CURLE_OK) return fail(transfer_error_text(code, response.status, url));
  return response;
}

}  // namespace launcher::http
