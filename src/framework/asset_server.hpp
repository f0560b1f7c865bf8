#pragma once
// How a request of the page to its local origin becomes a file of the embedded table. Pure
// functions, so that tests and a fuzzer can call them without a web view.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "framework/assets.hpp"

namespace framework {

struct ServedAsset {
  std::string key;  // the table key that answered, "" for the built-in notice
  std::string content_type;
  std::string body;
};

// Percent escapes decoded; a malformed escape stays as written.
std::string percent_decode(std::string_view text);

// The table key that serves a request path: one trailing "/" removed, escapes decoded, then the
// path itself, path + ".html", path + "/index.html" and finally "/index.html". Nothing when even
// the entry document is missing.
std::optional<std::string> resolve_asset_key(std::string_view request_path,
                                             const std::function<bool(std::string_view)>& exists);

// Known binary formats by their first bytes, everything else by the key's extension.
std::string content_type_for(std::string_view key, std::string_view content);

// The whole answer to one request. A table without files (the front-end was not built) answers
// every path with a short built-in page that says so.
std::optional<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

}  // namespace framework
