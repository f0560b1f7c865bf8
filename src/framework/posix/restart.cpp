/*
 * Restarts the program inside the same process: the argument list is rebuilt from /proc and passed
 * to execv, which replaces the running image.
 */
#include "framework/posix/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace framework::posix {

std::string executable_path() {
  std::error_code error;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without a readable link the restart still starts the file that is running now.
  return error ? std::string("/proc/self/exe") : path.string();
}

Status restart_process(const std::string& executable) {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string cmdline{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (cmdline.empty()) return fail("restart failed: the program's arguments cannot be read");

  std::vector<std::string> arguments;
  // A NUL ends each argument, so app NUL -v NUL gives app and -v, and an empty argument between
  // two NULs is kept.
  for (std::size_t start = 0; start < cmdline.size();) {
    const std::size_t end = cmdline.find('\0', start);
    arguments.push_back(cmdline.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<char*> argv;
  // The pointers refer into the strings, so arguments must not change from here until execv, which
  // also needs the closing null.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  execv(executable.c_str(), argv.data());
  return fail(std::string("restart failed: ") + std::strerror(errno));
}

}  // namespace framework::posix
