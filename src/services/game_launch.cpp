#include "services/game_launch.hpp"

#include "core/path_join.hpp"
#include "platform/files.hpp"

namespace launcher::game_service {
namespace {

constexpr const char* kExecutableNames[] = {"Game.exe", "TallGrove.exe"};

}  // namespace

std::optional<std::string> find_game_executable(std::string_view folder) {
  for (const char* name : kExecutableNames) {
    std::string path = join_path(folder, name);
    if (platform::file_info(path)) return path;
  }
  return std::nullopt;
}

}  // namespace launcher::game_service
