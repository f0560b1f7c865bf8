// Any bytes as a package manifest, the way an answer body or a cached file reaches the reader.
// Properties: no crash or undefined behaviour; every accepted path stays inside the folder; an
// accepted manifest survives its cached form (pretty text) unchanged, and that text is stable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/records/manifest.hpp"
#include "support/check.hpp"
#include "support/nlohmann_view.hpp"
#include "support/path_stays_inside.hpp"
#include "support/records_equal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto manifest = launcher::manifest_data_from_json(text);
  if (!manifest) {
    fuzz::require(!manifest.error().message.empty(), "a refusal carries a reason");
    return 0;
  }
  for (const launcher::ManifestFile& file : manifest->files) {
    fuzz::require(fuzz::stays_inside(file.path), "accepted paths stay inside the folder");
  }

  const std::string pretty = launcher::manifest_data_to_pretty_json(*manifest);
  auto again = launcher::manifest_data_from_json(pretty);
  fuzz::require(again.has_value(), "the cached form of an accepted manifest reads back");
  fuzz::require(fuzz::equal(*manifest, *again), "the cached form keeps every value");
  fuzz::require(launcher::manifest_data_to_pretty_json(*again) == pretty,
                "writing the cached form again gives the same text");
  fuzz::require(fuzz::same_as(nlohmann::ordered_json::parse(pretty), *manifest),
                "another JSON reader sees the same manifest in the cached form");
  return 0;
}
