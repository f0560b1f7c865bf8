// Manifests built straight from the fuzzer's bytes (texts full of quotes, backslashes, control
// characters and non-ASCII characters; sizes up to 2^64-1) through the cached manifest's pretty
// form. Properties: the text reads back as the same manifest, by our reader and by another JSON
// library; it has the cached form's shape (opening brace alone on the first line, two-blank
// indentation, no line break at the end, no byte-order mark).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/records/manifest.hpp"
#include "support/check.hpp"
#include "support/nlohmann_view.hpp"
#include "support/records_equal.hpp"

namespace {

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

// Any text a JSON document can carry: valid UTF-8, every character below U+0020 included.
std::string any_text(FuzzedDataProvider& in, std::size_t max_characters) {
  std::string out;
  const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, max_characters);
  for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0:  // the characters that need escapes, and their neighbours
        out += "\"\\/\b\f\n\r\t\x01\x1f\x7f "[in.ConsumeIntegralInRange(0, 12)];
        break;
      case 1:
        out += static_cast<char>(in.ConsumeIntegralInRange(0x20, 0x7E));
        break;
      case 2:
        append_utf8(out, in.ConsumeIntegralInRange<std::uint32_t>(0x80, 0xD7FF));
        break;
      default:
        append_utf8(out, in.ConsumeIntegralInRange<std::uint32_t>(0xE000, 0x10FFFF));
        break;
    }
  }
  return out;
}

// A path that keeps inside the folder by construction: names that are never "..", joined by
// either separator, never starting with a separator or a drive.
std::string inside_path(FuzzedDataProvider& in) {
  std::string path = "p";
  const int names = in.ConsumeIntegralInRange(0, 4);
  for (int i = 0; i < names; ++i) {
    path += in.ConsumeBool() ? '/' : '\\';
    std::string name = any_text(in, 6);
    for (char& c : name) {
      if (c == '/' || c == '\\') c = '_';
    }
    if (name == "..") name = "...";
    path += name;
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  launcher::ManifestData manifest;
  manifest.version = any_text(in, 12);
  manifest.build_type = any_text(in, 12);
  manifest.file_count = in.ConsumeIntegral<std::uint64_t>();
  manifest.total_size = in.ConsumeIntegral<std::uint64_t>();
  const std::size_t files = in.ConsumeIntegralInRange<std::size_t>(0, 8);
  for (std::size_t i = 0; i < files && in.remaining_bytes() > 0; ++i) {
    launcher::ManifestFile file;
    file.path = inside_path(in);
    file.sha256 = any_text(in, 70);
    file.size = in.ConsumeIntegral<std::uint64_t>();
    manifest.files.push_back(std::move(file));
  }

  const std::string pretty = launcher::manifest_data_to_pretty_json(manifest);
  fuzz::require(pretty.starts_with("{\n  \"version\": "), "the first line is the opening brace");
  fuzz::require(!pretty.ends_with("\n") && pretty.ends_with("}"),
                "the text ends with the closing brace, without a line break");
  fuzz::require(pretty.find('\t') == std::string::npos && pretty.find('\r') == std::string::npos,
                "control characters are escaped");
  auto again = launcher::manifest_data_from_json(pretty);
  fuzz::require(again.has_value(), "the cached form reads back");
  fuzz::require(fuzz::equal(manifest, *again), "the cached form keeps every value");
  fuzz::require(fuzz::same_as(nlohmann::ordered_json::parse(pretty), manifest),
                "another JSON reader sees the same manifest");
  return 0;
}
