#pragma once
// Paths inside an installation are texts joined by the Windows rule, because the joined text is
// also what messages show (D:/Games/TallGrove\Client\data/maps/a.bin). The platform layer maps such
// a text to a real path.

#include <string>
#include <string_view>

namespace launcher {

// Joins a relative path to a folder: a backslash between the two unless the folder is empty, ends
// in a slash or backslash, or is a drive alone ("D:"); nothing is normalised. A folder in the
// extended-length form (\\?\...) is rebuilt from the names of both parts with single backslashes.
std::string join_path(std::string_view folder, std::string_view relative);

}  // namespace launcher
