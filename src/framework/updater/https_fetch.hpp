#pragma once
// One HTTPS GET with the peer always checked: no plain http (neither asked for nor redirected to),
// certificates and host names verified against the system's store.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/result.hpp"

namespace framework::updater {

struct FetchOptions {
  // A PEM file trusted besides the system's store; only tests set it, for a loopback server.
  std::optional<std::string> extra_ca_file;
  std::size_t max_bytes = 0;  // a larger body fails the request
};

Result<std::vector<std::uint8_t>> https_get(const std::string& url,
                                                      const FetchOptions& options);

}  // namespace framework::updater
