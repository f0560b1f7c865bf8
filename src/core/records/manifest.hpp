#pragma once
// A package's manifest: every file with its path below the installation folder, its SHA-256 text
// and its length.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/record_reader.hpp"
#include "core/json/writer.hpp"
#include "core/result.hpp"

namespace launcher {

struct ManifestFile {
  std::string path;
  std::string sha256;
  std::uint64_t size = 0;
};

struct ManifestData {
  std::string version;
  std::string build_type;
  std::uint64_t file_count = 0;
  std::uint64_t total_size = 0;
  std::vector<ManifestFile> files;
};

// A path stays inside the installation folder: relative, not empty, no leading separator, no
// drive or other prefix, and no ".." name between slashes or backslashes.
bool is_valid_manifest_path(std::string_view path);

Status read(const json::Value& value, ManifestFile& out);
Status read(const json::Value& value, ManifestData& out);
void write(json::Writer& writer, const ManifestFile& file);
void write(json::Writer& writer, const ManifestData& manifest);

Result<ManifestData> manifest_data_from_json(std::string_view text);

// The cached file's form: two-space indentation, no line break at the end.
std::string manifest_data_to_pretty_json(const ManifestData& manifest);

}  // namespace launcher
