#pragma once
// Puts a new launcher executable in place of the old one in a single atomic step: the new bytes go
// to a temporary file in the same folder, which is made executable, synced and renamed over the
// old file. Until that rename the old file is untouched; a failure removes the temporary file.

#include <cstdint>
#include <filesystem>
#include <span>

#include "framework/result.hpp"

namespace framework::updater {

// The file of the running program, resolved through /proc/self/exe.
Result<std::filesystem::path> running_executable();

Status replace_executable(const std::filesystem::path& target,
                                    std::span<const std::uint8_t> contents);

}  // namespace framework::updater
