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

// The same check on the open file `fd`, read from its start. A digest signature streams the file
// through the digest; the older form signs the file itself, which is then mapped read-only, so
// that its pages come from the file rather than from the program's own memory.
Status verify_minisign_file(int fd, const MinisignPublicKey& key,
                            const MinisignSignature& signature);

}  // namespace framework::updater
