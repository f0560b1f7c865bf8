#pragma once
// Strict standard Base64 (RFC 4648 alphabet, "=" padding required, nothing else allowed), so that
// one key or signature has exactly one accepted spelling.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace framework::updater {

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace framework::updater
