/*
 * Checks that manifest text is read strictly and written in one fixed layout. Small builders wrap
 * a file entry or a path in an otherwise valid manifest, so a failure comes from the part under
 * test. Tables then decide which paths and sizes manifest_data_from_json accepts. The remaining
 * tests cover whole records: key order, broken text, the array form, escaping, and a round trip
 * through manifest_data_to_pretty_json.
 */
#include "core/records/manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace launcher {
namespace {

// The argument is pasted in as raw JSON, so it may be something other than an object, such as a
// bare string, to test that the entry is refused.
std::string manifest_with_file(const std::string& file_json) {
  return R"({"version":"1.0","build_type":"client","file_count":1,"total_size":3,"files":[)" +
         file_json + "]}";
}

// The path must bring its own quotes and escapes, since nothing is escaped here.
std::string manifest_with_path(const std::string& path_json) {
  return manifest_with_file(R"({"path":)" + path_json + R"(,"sha256":"ab","size":3})");
}

struct PathCase {
  const char* path_json;  // as it stands in the JSON text
  bool read;
};

class ManifestPathRule : public ::testing::TestWithParam<PathCase> {};

TEST_P(ManifestPathRule, DecidesWhetherTheManifestReads) {
  const auto manifest = manifest_data_from_json(manifest_with_path(GetParam().path_json));
  EXPECT_EQ(manifest.has_value(), GetParam().read) << GetParam().path_json;
}

// Refused are the empty path, a leading slash or backslash, a drive prefix, and a component that
// is exactly two dots. The last holds for both separators and even where the result would stay
// inside the folder, as in a\..\b. Dots within a longer name such as ..data, single-dot components
// and doubled slashes are accepted.
INSTANTIATE_TEST_SUITE_P(
    Paths, ManifestPathRule,
    ::testing::Values(PathCase{R"("../game.exe")", false}, PathCase{R"("/game.exe")", false},
                      PathCase{R"("\\game.exe")", false},
                      PathCase{R"("\\\\server\\share\\x")", false},
                      PathCase{R"("\\\\?\\C:\\x")", false}, PathCase{R"("C:/game.exe")", false},
                      PathCase{R"("C:x")", false}, PathCase{R"("data/../../x")", false},
                      PathCase{R"("a\\..\\b")", false}, PathCase{R"("data/..")", false},
                      PathCase{R"("")", false}, PathCase{R"("./data/x.bin")", true},
                      PathCase{R"("data//x.bin")", true}, PathCase{R"("data\\maps/a.bin")", true},
                      PathCase{R"("..data/x...")", true}, PathCase{R"("data/./x")", true}));

struct SizeCase {
  const char* size_json;
  bool read;
  // Compared only when the manifest reads; the refused cases carry 0 as a filler.
  std::uint64_t value;
};

class ManifestSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ManifestSizes, AcceptOnlyPlainUnsignedIntegers) {
  const auto manifest = manifest_data_from_json(manifest_with_file(
      std::string(R"({"path":"a","sha256":"ab","size":)") + GetParam().size_json + "}"));
  // ASSERT stops here on a mismatch, so files[0] below is reached only with the expected result.
  ASSERT_EQ(manifest.has_value(), GetParam().read) << GetParam().size_json;
  if (manifest) {
    EXPECT_EQ(manifest->files[0].size, GetParam().value);
  }
}

// The form of the number decides, not its value: 1.0 and 1e3 are whole but refused as floating
// point, while -0 reads as 0. 18446744073709551615 is the largest 64-bit value, and one more is
// refused instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ManifestSizes,
    ::testing::Values(SizeCase{"1.0", false, 0}, SizeCase{"1e3", false, 0},
                      SizeCase{"-1", false, 0}, SizeCase{"-0", true, 0},
                      SizeCase{"18446744073709551615", true, 18446744073709551615u},
                      SizeCase{"18446744073709551616", false, 0}, SizeCase{"\"3\"", false, 0},
                      SizeCase{"null", false, 0}));

// The unknown keys extra and note are skipped, even with nested values, and are gone from the
// output. The hash keeps its upper case and its length of ten characters, so the reader neither
// normalises nor measures it.
TEST(ManifestReading, KeepsValuesAsReadWhateverTheKeyOrderAndExtraKeys) {
  const auto manifest = manifest_data_from_json(R"(  {"files":[{"size":7,"extra":{"x":[1,2]},
      "sha256":"ABCDEF0123","path":"data/a.bin"}],"total_size":99,"file_count":5,
      "build_type":"client","note":null,"version":"2.0"}
)");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->version, "2.0");
  EXPECT_EQ(manifest->file_count, 5u);  // not checked against the list
  EXPECT_EQ(manifest->total_size, 99u);
  ASSERT_EQ(manifest->files.size(), 1u);
  EXPECT_EQ(manifest->files[0].sha256, "ABCDEF0123");
  EXPECT_EQ(manifest_data_to_pretty_json(*manifest), R"({
  "version": "2.0",
  "build_type": "client",
  "file_count": 5,
  "total_size": 99,
  "files": [
    {
      "path": "data/a.bin",
      "sha256": "ABCDEF0123",
      "size": 7
    }
  ]
})");
}

TEST(ManifestReading, RefusesBrokenRecordsAndText) {
  // This text reads as it stands, so the first three entries fail only because of what is added
  // around it.
  const std::string valid = manifest_with_path(R"("a")");
  const std::string broken[] = {
      "\xEF\xBB\xBF" + valid,  // a byte-order mark is not skipped
      valid + " x",
      valid + valid,
      R"({"version":"1","build_type":"c","file_count":0,"total_size":0})",
      R"({"version":"1","version":"1","build_type":"c","file_count":0,"total_size":0,"files":[]})",
      R"({"version":null,"build_type":"c","file_count":0,"total_size":0,"files":[]})",
      manifest_with_file(R"({"path":"a","size":1})"),
      manifest_with_file(R"("a")"),
      manifest_with_path("\"bad\xFFname\""),  // not UTF-8
      "",
  };
  for (const std::string& text : broken) {
    EXPECT_FALSE(manifest_data_from_json(text).has_value()) << text;
  }
}

// Array elements are matched by position: version, build_type, file_count, total_size, files, and
// within a file path, sha256, size. The path rule holds in this form too, as the last check shows.
TEST(ManifestReading, AcceptsTheArrayFormAndTrailingWhiteSpace) {
  const auto manifest = manifest_data_from_json("[\"1\",\"c\",1,3,[[\"a/b\",\"ff\",3]]]\r\n\t ");
  ASSERT_TRUE(manifest.has_value()) << manifest.error().message;
  EXPECT_EQ(manifest->files[0].path, "a/b");
  EXPECT_EQ(manifest->files[0].size, 3u);
  EXPECT_FALSE(manifest_data_from_json("[\"1\",\"c\",1,3,[[\"../b\",\"ff\",3]]]").has_value());
}

// Quotes, backslashes and bytes below 0x20 are escaped, with the short forms where JSON has them
// and four lower-case hex digits otherwise. 0x7F and UTF-8 bytes pass through unchanged. The
// largest file_count would come out as -1 if it were written as signed.
TEST(ManifestWriting, EscapesOnlyWhatJsonRequires) {
  ManifestData manifest{
      .version = "1.0 \"beta\"",
      .build_type = "client\\x",
      .file_count = 18446744073709551615u,
      .total_size = 0,
      .files = {{.path = "a/b\x7F\xC3\xA9\x01\x1F", .sha256 = "\b\f\n\r\t", .size = 1},
                {.path = "c", .sha256 = "", .size = 0}}};
  EXPECT_EQ(manifest_data_to_pretty_json(manifest),
            "{\n"
            "  \"version\": \"1.0 \\\"beta\\\"\",\n"
            "  \"build_type\": \"client\\\\x\",\n"
            "  \"file_count\": 18446744073709551615,\n"
            "  \"total_size\": 0,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"path\": \"a/b\x7F\xC3\xA9\\u0001\\u001f\",\n"
            "      \"sha256\": \"\\b\\f\\n\\r\\t\",\n"
            "      \"size\": 1\n"
            "    },\n"
            "    {\n"
            "      \"path\": \"c\",\n"
            "      \"sha256\": \"\",\n"
            "      \"size\": 0\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(ManifestWriting, WritesAnEmptyListOnItsKeysLineAndReadsBackTheSame) {
  const ManifestData empty{
      .version = "3", .build_type = "server", .file_count = 0, .total_size = 0, .files = {}};
  const std::string text = manifest_data_to_pretty_json(empty);
  EXPECT_EQ(text,
            "{\n  \"version\": \"3\",\n  \"build_type\": \"server\",\n  \"file_count\": 0,\n"
            "  \"total_size\": 0,\n  \"files\": []\n}");
  const auto again = manifest_data_from_json(text);
  ASSERT_TRUE(again.has_value());
  // Comparing the second text with the first covers every written field at once.
  EXPECT_EQ(manifest_data_to_pretty_json(*again), text);
}

}  // namespace
}  // namespace launcher
