/*
 * Turns a request path into a table key, a content type and a body. serve_asset drives the rest:
 * the path is decoded and tried against the table in several spellings, the table decompresses the
 * hit, and the content type comes from the first bytes before the extension is asked. A path
 * without a file of its own is answered with the entry document. No state is kept between calls.
 */
#include "framework/asset_server.hpp"

#include <array>
#include <utility>

namespace framework {
namespace {

constexpr std::string_view kEntryDocument = "/index.html";

constexpr std::string_view kNotBuiltPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Page not built</title></head>"
    "<body style=\"font-family:sans-serif;margin:3em\"><h1>The page was not built</h1>"
    "<p>This program was built without its front-end. Build the page, then build the program "
    "again.</p></body></html>";

// -1 marks a character that is no hex digit, which percent_decode takes as a malformed escape.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_bytes(std::string_view content, std::string_view magic) {
  return content.substr(0, magic.size()) == magic;
}

std::string_view extension_of(std::string_view key) {
  auto slash = key.rfind('/');
  auto dot = key.rfind('.');
  // A dot before the last slash belongs to a folder: "/v1.2/readme" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Two characters must follow the sign: for "%4" at the end, i + 2 equals the size and the sign
    // is copied as it stands. "%41" gives 4 * 16 + 1 = 65, the letter A.
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        // The loop's own step passes the third character. Decoded output is not scanned again, so
        // "%2541" ends as "%41".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& exists) {
  // Done before decoding, so a trailing "%2F" is not taken off here.
  if (request_path.ends_with('/')) request_path.remove_suffix(1);
  std::string path = percent_decode(request_path);
  if (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";

  const std::string key = "/" + path;
  // A request for "/docs/" tries "/docs", "/docs.html" and "/docs/index.html" in turn.
  for (std::string candidate : {key, key + ".html", key + "/index.html"}) {
    if (exists(candidate)) return candidate;
  }
  if (exists(kEntryDocument)) return std::string(kEntryDocument);
  return std::nullopt;
}

std::string content_type_for(std::string_view key, std::string_view content) {
  if (starts_with_bytes(content, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(content, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with_bytes(content, "wOFF") || starts_with_bytes(content, "wOF2")) {
    return "application/font-woff";
  }

  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kByExtension{{
      {"html", "text/html"},
      {"htm", "text/html"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"woff", "application/font-woff"},
      {"woff2", "application/font-woff"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"ico", "image/x-icon"},
      {"txt", "text/plain"},
  }};
  // The match is exact, so "JS" in capitals falls through to the generic type.
  const std::string_view extension = extension_of(key);
  for (const auto& [known, type] : kByExtension) {
    if (extension == known) return std::string(type);
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
  if (table.empty()) return ServedAsset{"", "text/html", std::string(kNotBuiltPage)};
  auto key = resolve_asset_key(
      request_path, [&table](std::string_view candidate) { return table.contains(candidate); });
  if (!key) return std::nullopt;
  auto body = table.get(*key);
  if (!body) return std::nullopt;
  // Worked out before the return statement, which moves away the key and the body it reads.
  std::string type = content_type_for(*key, *body);
  return ServedAsset{std::move(*key), std::move(type), std::move(*body)};
}

}  // namespace framework
