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

// Removes the temporary files that earlier updates of `target` left when they were killed before
// their rename (".NAME.update-XXXXXX" beside it). Nothing else is touched; failures are ignored.
void remove_update_leftovers(const std::filesystem::path& target);

}  // namespace framework::updater
