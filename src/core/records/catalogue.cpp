/*
 * Maps the version catalogue between its C++ records and JSON, with the key names and their order
 * spelled out by hand on both sides. Reading hands json::read_struct a list that ties each key to
 * a field; writing emits the same keys through the Writer, with a version's packages nested as an
 * array.
 */
#include "core/records/catalogue.hpp"

namespace launcher {

using json::defaulted;
using json::required;

Status read(const json::Value& value, PackageInfo& out) {
  return json::read_struct(value, "PackageInfo",
                           {required("build_type", out.build_type), required("version", out.version),
                            defaulted("size", out.size), required("manifestUrl", out.manifest_url)});
}

Status read(const json::Value& value, GameVersion& out) {
  return json::read_struct(value, "GameVersion",
                           {required("version", out.version), required("available", out.available),
                            defaulted("objectsBaseUrl", out.objects_base_url),
                            required("packages", out.packages)});
}

void write(json::Writer& writer, const PackageInfo& package) {
  writer.begin_object()
      .key("build_type").string(package.build_type)
      .key("version").string(package.version)
      .key("size").number(package.size)
      .key("manifestUrl").string(package.manifest_url)
      .end_object();
}

void write(json::Writer& writer, const GameVersion& version) {
  writer.begin_object()
      .key("version").string(version.version)
      .key("available").boolean(version.available)
      .key("objectsBaseUrl").string(version.objects_base_url)
      .key("packages").begin_array();
  // Each package is a complete object; the Writer sets the commas between them, and an empty list
  // gives [].
  for (const PackageInfo& package : version.packages) write(writer, package);
  writer.end_array().end_object();
}

}  // namespace launcher
