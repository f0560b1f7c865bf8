/*
 * Converts package manifests to and from JSON and refuses file paths that lead out of the
 * installation folder. The path rule is applied while a file entry is read, after its three fields
 * have been filled, so an entry that breaks it fails with an error naming the path.
 */
#include "core/records/manifest.hpp"

namespace launcher {

using json::required;

bool is_valid_manifest_path(std::string_view path) {
  // The empty test must come first, as front() needs at least one character.
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  // A drive ("C:/x") or a drive-relative path ("C:x"); shares and verbatim prefixes start with a
  // separator and are refused above.
  const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) return false;
  // A ".." name: two dots with a separator or an end of the text on both sides.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    // Only a whole name counts: in a/../b the dots at index 2 have a slash on both sides and are
    // refused, while a..b passes.
    if (path[i] == '.' && path[i + 1] == '.' &&
        (i == 0 || path[i - 1] == '/' || path[i - 1] == '\\') &&
        (i + 2 == path.size() || path[i + 2] == '/' || path[i + 2] == '\\')) {
      return false;
    }
  }
  return true;
}

Status read(const json::Value& value, ManifestFile& out) {
  auto status = json::read_struct(
      value, "ManifestFile",
      {required("path", out.path), required("sha256", out.sha256), required("size", out.size)});
  // The path is looked at only after a successful read; an earlier error is returned as it stands.
  if (status && !is_valid_manifest_path(out.path)) {
    return fail("invalid value: path `" + out.path + "` leaves the installation folder");
  }
  return status;
}

Status read(const json::Value& value, ManifestData& out) {
  return json::read_struct(
      value, "ManifestData",
      {required("version", out.version), required("build_type", out.build_type),
       required("file_count", out.file_count), required("total_size", out.total_size),
       required("files", out.files)});
}

// One member per line.
// clang-format off
void write(json::Writer& writer, const ManifestFile& file) {
  writer.begin_object()
      .key("path").string(file.path)
      .key("sha256").string(file.sha256)
      .key("size").number(file.size)
      .end_object();
}

// The count and the total come from their own fields, not from the list, so whoever fills the
// record keeps them in step.
void write(json::Writer& writer, const ManifestData& manifest) {
  writer.begin_object()
      .key("version").string(manifest.version)
      .key("build_type").string(manifest.build_type)
      .key("file_count").number(manifest.file_count)
      .key("total_size").number(manifest.total_size)
      .key("files").begin_array();
  for (const ManifestFile& file : manifest.files) write(writer, file);
  writer.end_array().end_object();
}
// clang-format on

Result<ManifestData> manifest_data_from_json(std::string_view text) {
  return json::decode_text<ManifestData>(text);
}

std::string manifest_data_to_pretty_json(const ManifestData& manifest) {
  return json::to_json(manifest, json::Writer::Style::Pretty);
}

}  // namespace launcher
