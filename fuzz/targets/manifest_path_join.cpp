// A manifest path joined to an installation folder, the way every file operation of an install
// or a repair forms its target: the path rule, the Windows joining rule, then the platform's
// mapping to a system path (where a backslash separates names too). Property: whenever the rule
// accepts a path, the joined system path lies in the folder or below it, by the names alone
// (no disk is looked at), for any install path, the extended-length form included.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/path_join.hpp"
#include "core/records/manifest.hpp"
#include "platform/files.hpp"
#include "support/check.hpp"

namespace {

std::filesystem::path normal(const std::string& text) {
  return std::filesystem::path(text).lexically_normal();
}

bool lies_within(const std::filesystem::path& inner, const std::filesystem::path& folder) {
  auto in = inner.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++in) {
    if (part->empty() && std::next(part) == folder.end()) break;  // a trailing separator
    if (in == inner.end() || *in != *part) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The installation folder is always a target's folder below the install path.
  const std::string install_path = in.ConsumeRandomLengthString(48);
  const std::string folder = launcher::join_path(install_path, "Client");
  const std::string relative = in.ConsumeRemainingBytesAsString();
  if (!launcher::is_valid_manifest_path(relative)) return 0;
  // Folders are the player's choice, not the store's: a home-relative or empty one is not what
  // this property is about.
  if (install_path.empty() || install_path.starts_with('~')) return 0;

  const auto folder_native = launcher::platform::native_path(launcher::join_path(folder, "."));
  const auto joined_native = launcher::platform::native_path(launcher::join_path(folder, relative));
  if (!folder_native || !joined_native) return 0;  // a NUL byte: refused before any system call
  fuzz::require(lies_within(normal(*joined_native), normal(*folder_native)),
                "an accepted manifest path stays inside the installation folder");
  return 0;
}
