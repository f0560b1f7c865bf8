#pragma once
// A file written front to back and closed once: the partial file of a download.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace launcher::platform {

class OutputFile {
 public:
  // Creates the file or empties an existing one; other processes may still read, write or delete
  // it.
  static Result<OutputFile> create(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  Status write(std::string_view bytes);
  Status close();  // reports a failure of the last write-back; afterwards the handle is gone

 private:
  explicit OutputFile(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

}  // namespace launcher::platform
