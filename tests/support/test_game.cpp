/*
 * The script and wait_for_record share one record layout: working folder, process id and session
 * id on a line each, then the arguments, each ended by a NUL. A change to either side needs the
 * same change in the other.
 */
#include "support/test_game.hpp"

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace launcher::testing {

std::string TestGame::script() const {
  // Field 6 of /proc/PID/stat is the session id. NUL endings keep arguments with spaces or
  // newlines whole.
  std::ostringstream text;
  // The record is written whole to a side file and renamed, so a reader never sees half of it.
  text << "#!/bin/sh\n"
       << "record='" << record.string() << "'\n"
       << "{ pwd; echo $$; awk '{print $6}' /proc/$$/stat; printf '%s\\0' \"$@\"; } > "
          "\"$record.tmp\"\n"
       << "mv \"$record.tmp\" \"$record\"\n"
       << "while [ -e '" << hold.string() << "' ]; do sleep 0.05; done\n"
       << "exit " << exit_code << "\n";
  return text.str();
}

void TestGame::write_to(const std::filesystem::path& executable, bool executable_mode) const {
  std::filesystem::create_directories(executable.parent_path());
  // The temporary stream closes at the end of this statement, so the script is complete before its
  // mode is set.
  std::ofstream(executable, std::ios::binary) << script();
  using std::filesystem::perms;
  std::filesystem::permissions(
      executable, executable_mode ? perms::owner_read | perms::owner_write | perms::owner_exec
                                  : perms::owner_read | perms::owner_write);
}

std::optional<GameRecord> TestGame::wait_for_record() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Existence is enough to start reading, because the rename makes the record appear complete.
  while (!std::filesystem::exists(record)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream in(record, std::ios::binary);
  GameRecord game;
  std::string line;
  std::getline(in, game.working_folder);
  std::getline(in, line);
  game.process_id = std::stol(line);
  std::getline(in, line);
  game.session_id = std::stol(line);
  std::string argument;
  while (std::getline(in, argument, '\0')) game.arguments.push_back(argument);
  return game;
}

}  // namespace launcher::testing
