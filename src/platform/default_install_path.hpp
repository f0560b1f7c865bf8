#pragma once

namespace launcher::platform {

// Where a game is installed unless the player chooses otherwise. On Windows the operators' folder
// "D:/Games/TallGrove"; elsewhere that text would name a relative folder "D:", so a folder in the
// player's home is used ("~/" is expanded wherever a path reaches the file system).
// The page's build reads both texts from here (web/vite.config.js): keep them plain string literals.
#if defined(_WIN32)
inline constexpr char kDefaultInstallPath[] = "D:/Games/TallGrove";
#else
inline constexpr char kDefaultInstallPath[] = "~/Games/TallGrove";
#endif

}  // namespace launcher::platform
