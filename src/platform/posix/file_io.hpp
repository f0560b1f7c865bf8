#pragma once
// Small blocking file steps shared by the POSIX backends; failures carry the system's text.

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/posix/file_descriptor.hpp"

namespace launcher::platform::posix {

// A name beside `path` that no other writer picks: `path` + ".tmp-" + random hexadecimal digits,
// with the end of a long name given up so that the name still fits.
Result<std::string> temporary_sibling(const std::string& path);

// Creates a new file that must not exist yet, with `mode` (reduced by the umask).
Result<FileDescriptor> create_exclusive(const std::string& path, unsigned mode);

// Writes everything, then flushes it to the disk.
Status write_all_and_sync(const FileDescriptor& file, std::string_view content);

// Flushes a folder's entries (a rename or link in it) to the disk.
void sync_folder_of(const std::string& path);

}  // namespace launcher::platform::posix
