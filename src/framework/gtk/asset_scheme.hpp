#pragma once
// Serves the page's requests to the local origin from the embedded asset table.

#include <webkit2/webkit2.h>

#include "framework/assets.hpp"

namespace framework::gtk {

inline constexpr char kLocalScheme[] = "app";
inline constexpr char kLocalOrigin[] = "app://localhost";

// True for addresses of the local origin: "app://localhost/…".
bool is_local_uri(const char* uri);

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace framework::gtk
