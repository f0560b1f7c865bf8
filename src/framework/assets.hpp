#pragma once
// The page's files, compiled into the program by tools/embed_assets as brotli streams.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace framework {

struct EmbeddedAsset {
  std::string_view key;  // "/index.html", "/assets/app.js": one leading slash, forward slashes
  std::string_view compressed;  // one brotli stream of the whole file
  std::size_t plain_size;
};

struct AssetTable {
  std::span<const EmbeddedAsset> entries;           // sorted by key (byte order), keys unique
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of every script, for a CSP

  bool empty() const { return entries.empty(); }
  bool contains(std::string_view key) const;
  // The plain content, decompressed anew on every call; nothing when the key is not in the table
  // (exact, case-sensitive) or its data is damaged.
  std::optional<std::string> get(std::string_view key) const;
};

}  // namespace framework
