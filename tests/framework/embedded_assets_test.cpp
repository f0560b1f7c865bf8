// The generated table of the fixture site against the files it was made from.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "framework/assets.hpp"

namespace framework_test {
framework::AssetTable fixture_site_assets();
}

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, EveryFileOfTheFolderComesBackByteForByte) {
  const auto table = framework_test::fixture_site_assets();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(FRAMEWORK_FIXTURE_SITE)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // Keys are paths relative to the site folder with forward slashes and a leading one, such as
    // /docs/index.html.
    const std::string key =
        "/" + fs::relative(entry.path(), FRAMEWORK_FIXTURE_SITE).generic_string();
    auto content = table.get(key);
    ASSERT_TRUE(content.has_value()) << key;
    EXPECT_EQ(*content, read_file(entry.path())) << key;
  }
  // The loop proves that each file is in the table; equal counts prove that the table holds
  // nothing else.
  EXPECT_EQ(table.entries.size(), files);
}

TEST(EmbeddedAssets, EntriesAreStoredCompressedAndSortedForLookup) {
  const auto table = framework_test::fixture_site_assets();
  EXPECT_TRUE(std::is_sorted(table.entries.begin(), table.entries.end(),
                             [](const auto& a, const auto& b) { return a.key < b.key; }));
  auto script = std::find_if(table.entries.begin(), table.entries.end(),
                             [](const auto& e) { return e.key == "/assets/app-Ab12Cd34.js"; });
  ASSERT_NE(script, table.entries.end());
  EXPECT_NE(script->compressed, *table.get(script->key));
}

TEST(EmbeddedAssets, LookupIsExactAndCaseSensitive) {
  const auto table = framework_test::fixture_site_assets();
  // The leading slash is part of the key, and the lookup does not add it.
  EXPECT_FALSE(table.get("index.html").has_value());
  EXPECT_FALSE(table.get("/INDEX.html").has_value());
  EXPECT_FALSE(table.get("/index.html ").has_value());
  // An empty file is found and gives an empty string, which is different from the missing result
  // above.
  EXPECT_EQ(table.get("/assets/empty.txt"), std::string());
}

TEST(EmbeddedAssets, ScriptHashIsTheSha256OfThePlainScript) {
  const auto table = framework_test::fixture_site_assets();
  const std::string script = *table.get("/assets/app-Ab12Cd34.js");
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
  // The 32 digest bytes become 44 Base64 characters and a closing zero, 45 in all, so 64 is
  // enough.
  unsigned char encoded[64] = {};
  const int length = EVP_EncodeBlock(encoded, digest, sizeof digest);
  const std::string expected =
      "'sha256-" + std::string(reinterpret_cast<char*>(encoded), length) + "'";

  ASSERT_EQ(table.script_hashes.size(), 1u);
  EXPECT_EQ(table.script_hashes[0], expected);
  // Eight characters for the opening quote and sha256-, 44 for the digest and one closing quote
  // make 53.
  EXPECT_EQ(expected.size(), 53u);
}

TEST(EmbeddedAssets, DamagedDataGivesNothingRatherThanWrongBytes) {
  const auto fixture = framework_test::fixture_site_assets();
  auto about = std::find_if(fixture.entries.begin(), fixture.entries.end(),
                            [](const auto& e) { return e.key == "/about.html"; });
  ASSERT_NE(about, fixture.entries.end());
  // Half of the compressed data is cut off while the stated size stays right. The second table
  // does the opposite: its data is whole, but the stated size is one byte too large. Either
  // mismatch must give no result.
  const framework::EmbeddedAsset truncated[] = {
      {about->key, about->compressed.substr(0, about->compressed.size() / 2), about->plain_size}};
  const framework::EmbeddedAsset wrong_size[] = {
      {about->key, about->compressed, about->plain_size + 1}};
  // The extra brackets keep the macro from splitting its argument at the comma inside the braces.
  EXPECT_FALSE((framework::AssetTable{truncated, {}}.get("/about.html").has_value()));
  EXPECT_FALSE((framework::AssetTable{wrong_size, {}}.get("/about.html").has_value()));
}

}  // namespace
