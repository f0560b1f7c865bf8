#pragma once
// Whether a downloaded file is exactly what the holder of the update key signed.

#include <cstdint>
#include <span>

#include "framework/result.hpp"
#include "framework/updater/minisign_format.hpp"

namespace framework::updater {

// Succeeds only when the key ids match, the file signature verifies over the file (or its
// BLAKE2b-512 digest) and the global signature verifies over the file signature and the trusted
// comment. The error text says which of them failed.
Status verify_minisign(std::span<const std::uint8_t> file, const MinisignPublicKey& key,
                                 const MinisignSignature& signature);

}  // namespace framework::updater
