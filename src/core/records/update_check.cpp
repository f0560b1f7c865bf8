/*
 * Writes the update plan as JSON in a fixed key order: the result object holds an array of package
 * objects, and each of those holds three arrays of texts. The helper and the package writer
 * continue on the same Writer, right after a key or inside an open array, so the calls must keep
 * their order.
 */
#include "core/records/update_check.hpp"

namespace launcher {
namespace {

// An empty list gives [] and not null, so the key's value is an array either way.
void write_texts(json::Writer& writer, const std::vector<std::string>& texts) {
  writer.begin_array();
  for (const std::string& text : texts) writer.string(text);
  writer.end_array();
}

}  // namespace

void write(json::Writer& writer, const PackageUpdate& update) {
  writer.begin_object().key("build_type").string(update.build_type);
  writer.key("is_fresh_install").boolean(update.is_fresh_install);
  writer.key("new_files");
  write_texts(writer, update.new_files);
  writer.key("changed_files");
  write_texts(writer, update.changed_files);
  writer.key("deleted_files");
  write_texts(writer, update.deleted_files);
  writer.key("download_size").number(update.download_size);
  writer.key("change_ratio").number(update.change_ratio);
  writer.end_object();
}

void write(json::Writer& writer, const UpdateCheckResult& result) {
  writer.begin_object().key("version").string(result.version);
  writer.key("current_version").optional_string(result.current_version);
  writer.key("packages").begin_array();
  for (const PackageUpdate& update : result.packages) write(writer, update);
  writer.end_array();
  writer.key("total_download_size").number(result.total_download_size);
  writer.key("update_type").string(result.update_type);
  writer.end_object();
}

}  // namespace launcher
