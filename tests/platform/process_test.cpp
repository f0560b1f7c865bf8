/*
 * Starts real child programs through start_process and checks what reaches them: arguments,
 * working folder, session, environment and open files. Most programs are a TestGame that writes
 * what it saw to a record file, which the test reads back. Starts that must fail are compared with
 * the system's error text.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/test_game.hpp"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test a folder of its own with a Client folder in it, and points the game's record and
// hold files there. Neither file exists at first, so a record that appears proves that the program
// ran.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep parallel runs apart. Removing the folder first
    // clears what a crashed run with the same number may have left.
    root_ = fs::temp_directory_path() /
            ("process-test-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "Client");
    game_.record = root_ / "record";
    game_.hold = root_ / "hold";
  }
  void TearDown() override { fs::remove_all(root_); }

  // The working folder is Client whatever the program's path, which lets a test tell the two
  // apart.
  ProcessLaunch launch_of(const fs::path& program, std::vector<std::string> arguments = {}) {
    return {program.string(), std::move(arguments), (root_ / "Client").string()};
  }

  fs::path root_;
  testing::TestGame game_;
};

TEST_F(ProcessTest, PassesEachArgumentUnchangedInTheWorkingFolderAndReportsTheExitCode) {
  game_.exit_code = 7;
  game_.write_to(root_ / "Client" / "Game.exe");
  // Quotes, a variable, backquotes and separators would all be altered by a shell, so equal
  // arguments show that none came between.
  const std::vector<std::string> arguments = {"--token", "a b \"c\" 'd' $HOME `x` \\e;|&*"};

  auto process = start_process(launch_of(root_ / "Client" / "Game.exe", arguments));
  ASSERT_TRUE(process) << process.error().message;
  auto record = game_.wait_for_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->arguments, arguments);
  // The system reports a working folder with links resolved, so the expected path is made
  // canonical too.
  EXPECT_EQ(fs::path(record->working_folder), fs::canonical(root_ / "Client"));
  auto code = process->wait();
  ASSERT_TRUE(code) << code.error().message;
  EXPECT_EQ(*code, 7);
}

TEST_F(ProcessTest, RunsInASessionOfItsOwn) {
  game_.write_to(root_ / "Client" / "Game.exe");
  auto process = start_process(launch_of(root_ / "Client" / "Game.exe"));
  ASSERT_TRUE(process) << process.error().message;
  auto record = game_.wait_for_record();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->process_id, process->process_id());
  // The leader of a session has its own process number as the session number, so this equality
  // proves the child started one.
  EXPECT_EQ(record->session_id, process->process_id());
  EXPECT_NE(getsid(0), process->process_id());
  ASSERT_TRUE(process->wait());
}

TEST_F(ProcessTest, GrantsTheOwnersExecutePermissionToAProgramWithoutMode) {
  const fs::path program = root_ / "Client" / "Game.exe";
  game_.write_to(program, /*executable_mode=*/false);
  auto process = start_process(launch_of(program));
  ASSERT_TRUE(process) << process.error().message;
  ASSERT_TRUE(process->wait());
  // The test file was written without the permission, so the bit can only come from start_process.
  EXPECT_NE(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_TRUE(fs::exists(game_.record));
}

TEST_F(ProcessTest, ARelativeProgramIsFoundFromTheLaunchersFolderNotFromTheGames) {
  game_.write_to(root_ / "bin" / "Game.exe");
  const fs::path before = fs::current_path();
  fs::current_path(root_);
  // bin/Game.exe exists below root_ but not below Client. The path must therefore be resolved from
  // the launcher's current folder, not after the change to the working folder.
  auto process = start_process(launch_of("bin/Game.exe"));
  // The current folder belongs to the whole process, so it is restored before an assertion can
  // leave the test.
  fs::current_path(before);
  ASSERT_TRUE(process) << process.error().message;
  ASSERT_TRUE(process->wait());
  EXPECT_TRUE(fs::exists(game_.record));
}

TEST_F(ProcessTest, AFailedStartGivesTheSystemsReason) {
  fs::create_directories(root_ / "Client" / "Game.exe");
  // This file is written without execute permission. The expected format error therefore also
  // depends on start_process granting it first, because the system checks permission before
  // format.
  std::ofstream(root_ / "Client" / "foreign.exe") << "MZ\x90\x00 not a program of this system";
  struct Case {
    fs::path program;
    std::string expected;
  } cases[] = {
      {root_ / "Client" / "Game.exe", "Permission denied (os error 13)"},
      {root_ / "Client" / "foreign.exe", "Exec format error (os error 8)"},
      {root_ / "Client" / "missing.exe", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto process = start_process(launch_of(c.program));
    ASSERT_FALSE(process) << c.program;
    EXPECT_EQ(process.error().message, c.expected) << c.program;
  }
}

TEST_F(ProcessTest, RefusesAnArgumentThatTheSystemWouldCutShort) {
  game_.write_to(root_ / "Client" / "Game.exe");
  // Arguments reach a program as zero-terminated strings, so it would receive "abc" for these
  // seven bytes. The start is refused before anything runs.
  auto process = start_process(
      launch_of(root_ / "Client" / "Game.exe", {"--token", std::string("abc\0def", 7)}));
  ASSERT_FALSE(process);
  EXPECT_EQ(process.error().message, "Invalid argument (os error 22)");
  EXPECT_FALSE(fs::exists(game_.record));
}

TEST_F(ProcessTest, KeepsTheLaunchersEnvironmentButNotItsOtherFiles) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);  // deliberately inheritable
  setenv("LAUNCHER_PROCESS_TEST", "inherited value", 1);
  // While this file exists the script below keeps looping, which holds the child alive during the
  // check of the pipe.
  std::ofstream(game_.hold) << "";
  const fs::path program = root_ / "Client" / "env.sh";
  std::ofstream(program) << "#!/bin/sh\nprintf %s \"$LAUNCHER_PROCESS_TEST\" > '"
                         << game_.record.string() << "'\nwhile [ -e '" << game_.hold.string()
                         << "' ]; do sleep 0.05; done\n";

  auto process = start_process(launch_of(program));
  ASSERT_TRUE(process) << process.error().message;
  // The launcher's own write end must go first, since a hang-up is reported only when no writer is
  // left anywhere.
  close(pipe_ends[1]);
  // The program still runs; had it inherited the write end, the read end would see no hang-up.
  pollfd read_end{pipe_ends[0], POLLIN, 0};
  // Nothing is ever written to the pipe, so the one ready descriptor must be the hang-up. An
  // inherited write end would let the two seconds run out and give 0.
  EXPECT_EQ(poll(&read_end, 1, 2000), 1);
  EXPECT_TRUE(read_end.revents & POLLHUP);
  close(pipe_ends[0]);
  // Ends the script's loop. Without this the wait below would not return.
  fs::remove(game_.hold);
  ASSERT_TRUE(process->wait());
  // Read only after the program has ended, so its output is complete.
  std::ifstream in(game_.record);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "inherited value");
  unsetenv("LAUNCHER_PROCESS_TEST");
}

}  // namespace
}  // namespace launcher::platform
