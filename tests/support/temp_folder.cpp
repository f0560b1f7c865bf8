/*
 * Each object owns one uniquely named folder from construction to destruction, and write and read
 * resolve their relative paths against it.
 */
#include "support/temp_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace launcher::testing {

TempFolder::TempFolder() {
  // mkdtemp replaces the six X's in this buffer, so path_ is set only after the call.
  std::string pattern = (std::filesystem::temp_directory_path() / "launcher-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Read-only leftovers of a test must not keep the folder alive.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // Access is added before increment() descends, so a folder without read permission can still
    // be listed and emptied.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(std::string_view relative, std::string_view content) const {
  const std::filesystem::path file = path_ / relative;
  // For a plain file name the parent is the folder itself, and nothing is created.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return file;
}

std::string TempFolder::read(std::string_view relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream content;
  // A missing file gives an empty string, just like an empty one.
  content << in.rdbuf();
  return content.str();
}

}  // namespace launcher::testing
