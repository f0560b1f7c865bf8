/*
 * Holds a version with its list of packages as plain values, and declares the JSON readers and
 * writers for both.
 */
#pragma once
// The API server's version catalogue of one target.

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/record_reader.hpp"
#include "core/json/writer.hpp"

namespace launcher {

struct PackageInfo {
  std::string build_type;
  std::string version;
  // Starts at 0, since the reader lists this key as defaulted and not as required.
  std::uint64_t size = 0;
  std::string manifest_url;
};

struct GameVersion {
  std::string version;
  bool available = false;
  std::string objects_base_url;
  std::vector<PackageInfo> packages;
};

Status read(const json::Value& value, PackageInfo& out);
Status read(const json::Value& value, GameVersion& out);

void write(json::Writer& writer, const PackageInfo& package);
void write(json::Writer& writer, const GameVersion& version);

}  // namespace launcher
