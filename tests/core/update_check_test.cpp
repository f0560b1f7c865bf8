/*
 * Compares the JSON text of an update check result byte for byte, so key order, spacing and number
 * format all count. The same result is written twice: first with two packages and no current
 * version, then changed in place to the reverse.
 */
#include "core/records/update_check.hpp"

#include <gtest/gtest.h>

namespace launcher {
namespace {

TEST(UpdateCheckResultJson, WritesTheFiveKeysAndEachPlanCompactlyInOrder) {
  UpdateCheckResult result{.version = "1.1",
                           .current_version = std::nullopt,
                           .packages = {{.build_type = "client",
                                         .is_fresh_install = false,
                                         .new_files = {"a", "d\\b"},
                                         .changed_files = {},
                                         .deleted_files = {"old"},
                                         .download_size = 42,
                                         .change_ratio = 2.0f / 3.0f},
                                        {.build_type = "extra",
                                         .is_fresh_install = true,
                                         .new_files = {},
                                         .changed_files = {},
                                         .deleted_files = {},
                                         .download_size = 0,
                                         .change_ratio = 1.0f}},
                           .total_download_size = 42,
                           .update_type = "update"};
  // The unset version is written as null rather than left out, the backslash in the second new
  // file is doubled, and the ratios come out as the short 0.6666667 and as 1.0, not 1.
  EXPECT_EQ(json::to_json(result),
            R"({"version":"1.1","current_version":null,"packages":[)"
            R"({"build_type":"client","is_fresh_install":false,"new_files":["a","d\\b"],)"
            R"("changed_files":[],"deleted_files":["old"],"download_size":42,)"
            R"("change_ratio":0.6666667},)"
            R"({"build_type":"extra","is_fresh_install":true,"new_files":[],"changed_files":[],)"
            R"("deleted_files":[],"download_size":0,"change_ratio":1.0}],)"
            R"("total_download_size":42,"update_type":"update"})");
  // The total stays at 42 although the packages are gone, because it is written as stored and not
  // added up from them.
  result.current_version = "1.0";
  result.packages.clear();
  EXPECT_EQ(json::to_json(result),
            R"({"version":"1.1","current_version":"1.0","packages":[],"total_download_size":42,)"
            R"("update_type":"update"})");
}

}  // namespace
}  // namespace launcher
