#pragma once
// Puts a new launcher executable in place of the old one in a single atomic step: the new bytes go,
// as they arrive, to a temporary file in the same folder, which is made executable, synced and
// renamed over the old file. Until that rename the old file is untouched; a failure removes the
// temporary file.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "framework/result.hpp"

namespace framework::updater {

// The file of the running program, resolved through /proc/self/exe.
Result<std::filesystem::path> running_executable();

// A new build being written beside `target` as ".NAME.update-XXXXXX". The file is created
// exclusively, so never through a link, and is removed unless install() renamed it into place.
class StagedExecutable {
 public:
  static Result<StagedExecutable> create(const std::filesystem::path& target);
  StagedExecutable(StagedExecutable&& other) noexcept;
  StagedExecutable& operator=(StagedExecutable&&) = delete;
  ~StagedExecutable();

  Status write(std::span<const std::uint8_t> chunk);
  // Open for reading back what was written, as the signature check does.
  int descriptor() const { return fd_; }
  const std::string& path() const { return path_; }

  // Makes the file executable, syncs it and renames it over the target.
  Status install();

 private:
  StagedExecutable(std::filesystem::path target, std::string path, int fd, dev_t device,
                   ino_t inode);
  // The temporary name still stands for the file this object wrote.
  bool still_ours() const;

  std::filesystem::path target_;
  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool installed_ = false;
};

// Removes the temporary files that earlier updates of `target` left when they were killed before
// their rename (".NAME.update-XXXXXX" beside it). Nothing else is touched; failures are ignored.
void remove_update_leftovers(const std::filesystem::path& target);

}  // namespace framework::updater
