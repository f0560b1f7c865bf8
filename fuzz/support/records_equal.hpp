/*
 * Compares two records of one type value by value, without going through JSON text. The overloads
 * share a name so that the round-trip template can call them for its own record type; they have to
 * be declared before that template, because argument-dependent lookup searches the records'
 * namespace and not this one. Records that hold a list check its length and then pass each pair of
 * elements to the element's overload.
 */
#pragma once
// Field-by-field equality of records, independent of the writer that a round trip tests.

#include "core/records/auth_response.hpp"
#include "core/records/catalogue.hpp"
#include "core/records/launcher_settings.hpp"
#include "core/records/manifest.hpp"

namespace fuzz {

inline bool equal(const launcher::ManifestFile& a, const launcher::ManifestFile& b) {
  return a.path == b.path && a.sha256 == b.sha256 && a.size == b.size;
}

inline bool equal(const launcher::ManifestData& a, const launcher::ManifestData& b) {
  // The length check has to come before the loop, which takes its bound from a but also indexes b.
  if (a.version != b.version || a.build_type != b.build_type || a.file_count != b.file_count ||
      a.total_size != b.total_size || a.files.size() != b.files.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    if (!equal(a.files[i], b.files[i])) return false;
  }
  return true;
}

inline bool equal(const launcher::PackageInfo& a, const launcher::PackageInfo& b) {
  return a.build_type == b.build_type && a.version == b.version && a.size == b.size &&
         a.manifest_url == b.manifest_url;
}

inline bool equal(const launcher::GameVersion& a, const launcher::GameVersion& b) {
  if (a.version != b.version || a.available != b.available ||
      a.objects_base_url != b.objects_base_url || a.packages.size() != b.packages.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.packages.size(); ++i) {
    // Pairs are matched by position, so the same packages in another order count as different.
    if (!equal(a.packages[i], b.packages[i])) return false;
  }
  return true;
}

inline bool equal(const launcher::AuthResponse& a, const launcher::AuthResponse& b) {
  return a.message == b.message && a.playerId == b.playerId && a.username == b.username &&
         a.token == b.token && a.selectedSkinName == b.selectedSkinName && a.role == b.role;
}

inline bool equal(const launcher::LauncherSettings& a, const launcher::LauncherSettings& b) {
  return a.server_url == b.server_url && a.install_path == b.install_path &&
         a.auto_update == b.auto_update && a.remember_me == b.remember_me &&
         a.language == b.language;
}

}  // namespace fuzz
