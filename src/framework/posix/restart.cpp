#include "framework/posix/restart.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace framework::posix {

Status restart_process() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string cmdline{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (cmdline.empty()) return fail("restart failed: the program's arguments cannot be read");

  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < cmdline.size();) {
    const std::size_t end = cmdline.find('\0', start);
    arguments.push_back(cmdline.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  execv("/proc/self/exe", argv.data());
  return fail(std::string("restart failed: ") + std::strerror(errno));
}

}  // namespace framework::posix
