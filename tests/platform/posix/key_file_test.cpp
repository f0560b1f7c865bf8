/*
 * Creates, reloads and damages a key file in scratch folders. The first call makes the folder and
 * the key, and later calls must return the same bytes. A folder that is too open is corrected, but
 * a key file that is too open, a link or the wrong size is refused.
 */
#include "platform/posix/key_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "support/scratch_folder.hpp"

namespace launcher::platform::posix {
namespace {

unsigned mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The wider mask also shows the set-id and sticky bits, so the comparisons demand that these are
  // clear.
  return info.st_mode & 07777;
}

bool same(const SecretKey& a, const SecretKey& b) {
  return std::memcmp(a.data(), b.data(), SecretKey::size()) == 0;
}

TEST(KeyFile, IsMadeOnceInAPrivateFolderAndReadAfterwards) {
  testing::ScratchFolder scratch;
  // Neither config nor the folder below it exists yet, so both must be made, and both with mode
  // 0700.
  const std::string folder = scratch / "config/TallGrove";
  auto made = load_or_create_key_file(folder);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  EXPECT_EQ(mode_of(scratch / "config"), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder + "/token.key"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(folder + "/token.key"), SecretKey::size());
  // Only the key file is left: the file it was written to first is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

  auto again = load_or_create_key_file(folder);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(same(*made, *again));
  auto loaded = load_key_file(folder);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_TRUE(same(*made, *loaded));
}

TEST(KeyFile, AnExistingFolderOpenToOthersIsClosed) {
  testing::ScratchFolder scratch;
  const std::string folder = scratch / "TallGrove";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(load_or_create_key_file(folder).has_value());
  EXPECT_EQ(mode_of(folder), 0700u);
}

TEST(KeyFile, RefusesAFileThatIsNotAPrivateKey) {
  testing::ScratchFolder scratch;
  const std::string folder = scratch / "TallGrove";
  const std::string path = folder + "/token.key";
  ASSERT_TRUE(load_or_create_key_file(folder).has_value());

  ::chmod(path.c_str(), 0640);
  // Group read permission alone is enough for a refusal, even though the key bytes are intact.
  EXPECT_FALSE(load_or_create_key_file(folder).has_value());
  EXPECT_FALSE(load_key_file(folder).has_value());

  std::filesystem::rename(path, folder + "/elsewhere");
  // The link leads to the genuine key, whose mode is set back to 0600 below, so the link itself is
  // the only ground left for refusing.
  std::filesystem::create_symlink(folder + "/elsewhere", path);
  ::chmod((folder + "/elsewhere").c_str(), 0600);
  EXPECT_FALSE(load_or_create_key_file(folder).has_value());

  std::filesystem::remove(path);
  std::ofstream(path) << "short";
  ::chmod(path.c_str(), 0600);
  // The mode is right this time, so only the five-byte length is wrong. The call must report that
  // and not put a new key in its place.
  auto damaged = load_or_create_key_file(folder);
  ASSERT_FALSE(damaged.has_value());
  EXPECT_NE(damaged.error().message.find("damaged"), std::string::npos);

  std::filesystem::remove(path);
  // With the file gone, load_key_file fails where load_or_create_key_file would make a new key.
  EXPECT_FALSE(load_key_file(folder).has_value());
}

}  // namespace
}  // namespace launcher::platform::posix
