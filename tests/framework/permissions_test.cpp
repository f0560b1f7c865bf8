/*
 * Checks how a command name from a web page is sorted into allowed, refused or left to the
 * application. check_command takes the permission list, the command, the window's label and a flag
 * that tells whether the call comes from the application's own origin. The tests run it with the
 * launcher's real configured list, so a change of that list can fail here without any change to
 * the check itself.
 */
#include "framework/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "window_permissions.hpp"

namespace {

using framework::CommandAccess;

framework::PermissionList main_window() {
  return {std::string(launcher::config::kMainWindowLabel),
          launcher::config::kMainWindowAllowedCommands};
}

// The one combination that can be granted: the listed label together with the flag set to true.
CommandAccess from_main_page(std::string_view command) {
  return framework::check_command(main_window(), command, "main", true);
}

TEST(WindowPermissions, ThePageCommandsAreAllowed) {
  for (const char* command :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|close",
        "plugin:updater|check", "plugin:updater|download_and_install", "plugin:process|restart",
        "plugin:process|exit", "plugin:shell|open", "plugin:resources|close",
        "plugin:window|internal_toggle_maximize", "plugin:menu|set_as_help_menu_for_nsapp"}) {
    EXPECT_EQ(from_main_page(command), CommandAccess::allowed) << command;
  }
}

// Names match exactly: a capital letter, a trailing space or an extra "|x" is enough to miss the
// list. With the "plugin:" prefix a miss is refused and does not fall through to the application.
TEST(WindowPermissions, EverythingElseWithThePrefixIsRefused) {
  for (const char* command :
       {"plugin:window|set_title", "plugin:window|set_size", "plugin:window|create",
        "plugin:window|hide", "plugin:shell|execute", "plugin:shell|spawn", "plugin:shell|kill",
        "plugin:shell|stdin_write", "plugin:fs|read_file", "plugin:Window|close",
        "plugin:window|close ", "plugin:window|Close", "plugin:", "plugin:window",
        "plugin:event|listen|x"}) {
    EXPECT_EQ(from_main_page(command), CommandAccess::refused) << command;
  }
}

// Each call changes one condition of a granted command: another label, the label in another case,
// or a foreign origin.
TEST(WindowPermissions, AllowedCommandsAreRefusedToOtherWindowsAndOrigins) {
  EXPECT_EQ(framework::check_command(main_window(), "plugin:window|close", "second", true),
            CommandAccess::refused);
  EXPECT_EQ(framework::check_command(main_window(), "plugin:window|close", "Main", true),
            CommandAccess::refused);
  EXPECT_EQ(framework::check_command(main_window(), "plugin:window|close", "main", false),
            CommandAccess::refused);
}

// The prefix is compared from the first character and by case, so "Plugin:" and " plugin:" count
// as the application's own names. For those neither label nor origin matters, so this check does
// not protect them.
TEST(WindowPermissions, NamesWithoutThePrefixPassThroughToTheApplication) {
  for (const char* command : {"launch_game", "login", "Login", "login ", "no_such_command", "",
                              "Plugin:window|set_title", " plugin:window|set_title"}) {
    EXPECT_EQ(from_main_page(command), CommandAccess::own_command) << command;
    EXPECT_EQ(framework::check_command(main_window(), command, "other", false),
              CommandAccess::own_command)
        << command;
  }
}

TEST(WindowPermissions, ListHoldsExactlyTheHundredGrantsSortedForLookup) {
  const auto& list = launcher::config::kMainWindowAllowedCommands;
  EXPECT_EQ(list.size(), 100u);
  EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  // A set drops duplicates, so equal sizes prove that no name is listed twice.
  EXPECT_EQ(std::set<std::string_view>(list.begin(), list.end()).size(), list.size());

  std::map<std::string, int> per_plugin;
  for (std::string_view name : list) {
    ASSERT_TRUE(name.starts_with("plugin:")) << name;
    auto bar = name.find('|');
    ASSERT_NE(bar, std::string_view::npos) << name;
    // "plugin:" has 7 characters, so the text from there to the bar is the plug-in's name:
    // "plugin:menu|popup" counts for "menu".
    ++per_plugin[std::string(name.substr(7, bar - 7))];
  }
  // The counts add up to the 100 checked above. Granting or removing a command means changing both
  // numbers.
  const std::map<std::string, int> expected{
      {"app", 8},       {"event", 4}, {"image", 5}, {"menu", 22},   {"path", 8},    {"process", 2},
      {"resources", 1}, {"shell", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 29}};
  EXPECT_EQ(per_plugin, expected);
}

// The text is compared in full, so any change to its wording shows up here.
TEST(WindowPermissions, RefusalTextNamesTheCommand) {
  EXPECT_EQ(framework::acl_refusal("plugin:window|set_title"),
            "Command plugin:window|set_title not allowed by ACL");
}

}  // namespace
