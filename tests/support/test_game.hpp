#pragma once
// A stand-in game for tests: a shell script that writes its working folder, its session and its
// arguments to a record file, then waits while a hold file exists and exits with a chosen code.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::testing {

struct GameRecord {
  std::string working_folder;
  long process_id = 0;
  long session_id = 0;
  std::vector<std::string> arguments;
};

struct TestGame {
  std::filesystem::path record;  // written when the game starts
  std::filesystem::path hold;    // the game keeps running while this file exists
  int exit_code = 0;

  // The script's text; written as `executable` (without any mode bits when `executable` is false).
  std::string script() const;
  void write_to(const std::filesystem::path& executable, bool executable_mode = true) const;

  // Waits (a few seconds at most) for the record; empty when the game never started.
  std::optional<GameRecord> wait_for_record() const;
};

}  // namespace launcher::testing
