#pragma once
// The answer of "launch_game" once the game has ended; a failure is an error text, never `success`.

#include <string>

#include "core/json/writer.hpp"

namespace launcher {

struct LaunchResult {
  bool success = true;
  std::string message = "Game launched successfully";
};

void write(json::Writer& writer, const LaunchResult& result);

}  // namespace launcher
