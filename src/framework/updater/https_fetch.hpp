#pragma once
// One HTTPS GET with the peer always checked: no plain http (neither asked for nor redirected to),
// certificates and host names verified against the system's store; the URL parsed before anything
// is sent; the body capped, and the same low-speed limit and time bounds as every other request
// of the launcher (curl_limits.hpp applies them to both).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "framework/network_limits.hpp"
#include "framework/result.hpp"

namespace framework::updater {

struct FetchOptions {
  // A PEM file trusted besides the system's store; only tests set it, for a loopback server.
  std::optional<std::string> extra_ca_file;
  std::size_t max_bytes = 0;  // a larger body fails the request, the moment it passes the cap
  std::chrono::seconds low_speed_window = limits::kLowSpeedWindow;
  std::optional<std::chrono::milliseconds> total_time;  // none: no bound on the whole transfer
};

Result<std::string> https_get(const std::string& url, const FetchOptions& options);

// Takes each piece of a 2xx body as it arrives; a failure ends the transfer with its text.
using BodyWriter = std::function<Status(std::span<const std::uint8_t>)>;

// The same GET with the body handed to `write` instead of kept: the cap counts the bytes handed
// on, which are the decoded ones when the server compressed them.
Status https_get_streamed(const std::string& url, const FetchOptions& options,
                          const BodyWriter& write);

}  // namespace framework::updater
