#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace launcher::platform {

enum class FileAccess {
  Default,    // the system's usual rights for a new file
  OwnerOnly,  // readable and writable by the owner alone
};

// Replaces the file's whole content: a new file in the same folder is written and renamed over it,
// so a failed write or a reader at the same moment never sees part of a file.
Status replace_file(const std::string& path, std::string_view content, FileAccess access);

}  // namespace launcher::platform
