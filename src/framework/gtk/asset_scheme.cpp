/*
 * Answers WebKit's requests for the local scheme out of the embedded asset table.
 * `register_asset_scheme` hands the table's address to WebKit, which passes it to `answer` with
 * each request. `answer` checks the origin with `is_local_uri`, looks the path up with
 * `serve_asset` and finishes the request once, with an error or with a response whose stream owns
 * the body.
 */
#include "framework/gtk/asset_scheme.hpp"

#include <memory>
#include <string>
#include <string_view>

#include "framework/asset_server.hpp"
#include "framework/gtk/gobject_ptr.hpp"

namespace framework::gtk {
namespace {

// Runs when the last reference to the GBytes goes, which may be long after `answer` has returned.
void free_string(gpointer data) {
  std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
}

void fail_request(WebKitURISchemeRequest* request, const char* message) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

void answer(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& assets = *static_cast<const AssetTable*>(user_data);
  if (!is_local_uri(webkit_uri_scheme_request_get_uri(request))) {
    fail_request(request, "unknown host");
    return;
  }
  auto served = serve_asset(assets, webkit_uri_scheme_request_get_path(request));
  if (!served) {
    fail_request(request, "not found");
    return;
  }

  // The body moves to the heap before its data pointer is taken: a short string keeps its
  // characters inside the object, so a pointer taken before the move would dangle.
  auto body = std::make_unique<std::string>(std::move(served->body));
  const gsize size = body->size();
  const char* data = body->data();
  GBytes* bytes = g_bytes_new_with_free_func(data, size, free_string, body.release());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so the body now lives as long as the stream.
  g_bytes_unref(bytes);

  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), served->content_type.c_str());
  // The same type as a header too, so the page's own fetch() sees it; no other header is sent.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_local_uri(const char* uri) {
  if (uri == nullptr) return false;
  const std::string_view text(uri);
  const std::string_view origin(kLocalOrigin);
  return text.starts_with(origin) && (text.size() == origin.size() || text[origin.size()] == '/');
}

// Only the address of `assets` is kept, so the table must outlive the context. The cast is for the
// untyped pointer; `answer` reads the table as const again.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets) {
  webkit_web_context_register_uri_scheme(context, kLocalScheme, answer,
                                         const_cast<AssetTable*>(&assets), nullptr);
  // Secure: the page is a secure context (storage, fetch to https without mixed-content rules).
  // CORS-enabled: the page's own fetches to its origin behave like any web origin's.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kLocalScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kLocalScheme);
}

}  // namespace framework::gtk
