// Request paths of the page's local origin through the asset server's path handling, against a
// small table of real (brotli-compressed) files. Properties: no crash or undefined behaviour;
// every answer is a file of the table with its exact content, whatever the path holds (escapes,
// "..", doubled or trailing slashes, NUL bytes); the entry document answers when nothing else
// does; the lookup only ever asks for keys in the table's form (one leading slash).

#include <brotli/encode.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/asset_server.hpp"
#include "support/check.hpp"

namespace {

struct PlainFile {
  std::string_view key;
  std::string_view content;
};

// Sorted by key, as the generated table is.
constexpr std::array<PlainFile, 5> kFiles{{
    {"/assets/app.js", "console.log('app');"},
    {"/assets/a b%.css", "body{}"},
    {"/docs/index.html", "<p>docs</p>"},
    {"/index.html", "<!doctype html><title>launcher</title>"},
    {"/logo.png", "\x89PNG\r\n\x1a\n...."},
}};

class Table {
 public:
  Table() {
    for (const PlainFile& file : kFiles) {
      std::string compressed(BrotliEncoderMaxCompressedSize(file.content.size()), '\0');
      std::size_t size = compressed.size();
      BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            file.content.size(),
                            reinterpret_cast<const std::uint8_t*>(file.content.data()), &size,
                            reinterpret_cast<std::uint8_t*>(compressed.data()));
      compressed.resize(size);
      compressed_.push_back(std::move(compressed));
    }
    for (std::size_t i = 0; i < kFiles.size(); ++i) {
      entries_.push_back({kFiles[i].key, compressed_[i], kFiles[i].content.size()});
    }
  }
  framework::AssetTable table() const { return {entries_, {}}; }

 private:
  std::vector<std::string> compressed_;
  std::vector<framework::EmbeddedAsset> entries_;
};

const PlainFile* file_of(std::string_view key) {
  for (const PlainFile& file : kFiles) {
    if (file.key == key) return &file;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Table table;
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  const auto served = framework::serve_asset(table.table(), path);
  fuzz::require(served.has_value(), "the entry document answers when nothing else does");
  const PlainFile* file = file_of(served->key);
  fuzz::require(file != nullptr, "only files of the table are served");
  fuzz::require(served->body == file->content, "a file is served with its exact content");
  fuzz::require(!served->content_type.empty(), "every answer has a content type");

  const auto key = framework::resolve_asset_key(path, [](std::string_view candidate) {
    fuzz::require(candidate.starts_with('/'), "lookups use the table's key form");
    return false;
  });
  fuzz::require(!key.has_value(), "nothing is served from an empty lookup");

  const std::string decoded = framework::percent_decode(path);
  fuzz::require(decoded.size() <= path.size(), "decoding never grows a path");
  if (path.find('%') == std::string_view::npos) {
    fuzz::require(decoded == path, "a path without escapes decodes to itself");
  }
  return 0;
}
