#pragma once
// What any answer from the network may cost, kept once for the HTTP client and JSON reader above
// and for the updater's own fetch, so that the two cannot drift apart; curl_limits.hpp puts them on
// every transfer of both.

#include <chrono>
#include <cstddef>

namespace framework::limits {

// No record nests anywhere near this deep; deeper text is refused before it is built, so nothing
// that copies, writes or frees a tree recursively ever meets more levels than this.
inline constexpr std::size_t kJsonDepth = 128;

// Bodies by kind. Small answers (catalogue, account replies, the update feed) are a few KiB in
// practice; a manifest of 1,000,000 files takes about 200 MiB.
inline constexpr std::size_t kSmallBodyBytes = std::size_t{4} << 20;
inline constexpr std::size_t kManifestBodyBytes = std::size_t{384} << 20;
inline constexpr std::size_t kArtifactBodyBytes = std::size_t{1} << 30;

// All header lines of one response together. Real heads take a few KiB; libcurl refuses any one
// line beyond this same figure on its own, so a refused line is always a head past the limit.
inline constexpr std::size_t kResponseHeadBytes = std::size_t{100} << 10;

// A transfer that receives fewer than this many bytes in the window ends, so that a server which
// trickles can hold nothing for long. The bytes of the window are counted, not a speed.
inline constexpr long kLowSpeedBytes = 1024;
inline constexpr std::chrono::seconds kLowSpeedWindow{60};
inline constexpr long kMaxRedirects = 10;
// Small answers must also end within this time as a whole.
inline constexpr std::chrono::seconds kSmallRequestTotal{120};
inline constexpr std::chrono::seconds kConnectTimeout{30};

}  // namespace framework::limits
