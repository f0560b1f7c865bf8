#pragma once
// `file_info` for many paths in a row, such as every file of a manifest: the folder of the last
// path is kept open, so the next path in the same folder costs one lookup of its own name (as a
// folder listing does) instead of a walk from the root.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/files.hpp"

namespace launcher::platform {

class FileInfoLookup {
 public:
  FileInfoLookup() = default;
  FileInfoLookup(const FileInfoLookup&) = delete;
  FileInfoLookup& operator=(const FileInfoLookup&) = delete;
  ~FileInfoLookup();

  // The same answer as `file_info(path)`.
  Result<FileInfo> info(std::string_view path);

 private:
  std::string folder_;  // the system's path of the last path's folder; empty before the first
  std::intptr_t handle_ = -1;  // that folder's handle, -1 when it could not be opened
};

}  // namespace launcher::platform
