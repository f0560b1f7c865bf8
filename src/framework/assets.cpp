/*
 * Finds embedded files by binary search and decompresses them on request; the search depends on
 * the entries being sorted by key in byte order.
 */
#include "framework/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace framework {
namespace {

const EmbeddedAsset* find(std::span<const EmbeddedAsset> entries, std::string_view key) {
  auto it = std::lower_bound(
      entries.begin(), entries.end(), key,
      [](const EmbeddedAsset& entry, std::string_view k) { return entry.key < k; });
  // lower_bound gives the first key not less than the wanted one, which may be a neighbour or the
  // end, so equality is tested too.
  return it != entries.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

bool AssetTable::contains(std::string_view key) const { return find(entries, key) != nullptr; }

std::optional<std::string> AssetTable::get(std::string_view key) const {
  const EmbeddedAsset* entry = find(entries, key);
  if (entry == nullptr) return std::nullopt;
  std::string plain(entry->plain_size, '\0');
  std::size_t decoded_size = plain.size();
  auto result = BrotliDecoderDecompress(
      entry->compressed.size(), reinterpret_cast<const std::uint8_t*>(entry->compressed.data()),
      &decoded_size, reinterpret_cast<std::uint8_t*>(plain.data()));
  // Data longer than plain_size does not fit the buffer and fails to decode; shorter data is
  // caught by the size.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry->plain_size)
    return std::nullopt;
  return plain;
}

}  // namespace framework
