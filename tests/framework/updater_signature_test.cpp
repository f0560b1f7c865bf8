/*
 * Checks the path from Base64 settings to a verified artifact: decoding, parsing of minisign keys
 * and signatures, and the verification itself. TestSigningKey makes a fresh key and valid
 * settings, and the refusal cases are mostly small edits of those, passed through check(). Each
 * setting is the Base64 of a whole minisign file whose key and signature lines are Base64 again,
 * so edits decode and encode twice. The fixture at the end repeats the exercise with the installed
 * command-line tool and skips itself when that is absent.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "framework/updater/base64.hpp"
#include "framework/updater/minisign_format.hpp"
#include "framework/updater/signature_check.hpp"
#include "updater_test_signing.hpp"

namespace framework::updater {
namespace {

using testing::as_bytes;
using testing::edit_signature_line;
using testing::from_base64;
using testing::TestSigningKey;
using testing::to_base64;

// The literal is split because a \x escape swallows every hex digit after it: joined up, the E of
// ELF would become part of the escape.
constexpr std::string_view kArtifact =
    "\x7f"
    "ELF new launcher build 0.2.0";

// Searching from size() - 2 steps over the final newline and finds the one before the last line.
// For "a\nb\n" it finds index 1 and erases from index 2, leaving "a\n".
std::string without_last_line(const std::string& signature_setting) {
  std::string file = from_base64(signature_setting);
  file.erase(file.rfind('\n', file.size() - 2) + 1);
  return to_base64(file);
}

// Parses both texts and verifies; the error text of whichever step failed.
framework::Status check(std::string_view file, const std::string& key_setting,
                       const std::string& signature_setting) {
  // The key is parsed first, so with a good key any error comes from the signature text or the
  // verification.
  auto key = parse_public_key(key_setting);
  if (!key) return std::unexpected(key.error());
  auto signature = parse_signature(signature_setting);
  if (!signature) return std::unexpected(signature.error());
  return verify_minisign(as_bytes(file), *key, *signature);
}

TEST(Base64Decoding, IsStrict) {
  EXPECT_EQ(decode_base64("TWFu"), (std::vector<std::uint8_t>{'M', 'a', 'n'}));
  EXPECT_EQ(decode_base64("TWE="), (std::vector<std::uint8_t>{'M', 'a'}));
  EXPECT_EQ(decode_base64("TQ=="), (std::vector<std::uint8_t>{'M'}));
  EXPECT_EQ(decode_base64(""), std::vector<std::uint8_t>{});
  // "TR==" and "TWF=" have correct padding but leave non-zero unused bits: R is 010001, and only
  // its top two bits belong to the byte. Accepting them would give one value several spellings.
  for (const char* invalid : {"TWF", "TQ", "TQ=", "T===", "TW=u", "TWE=TWFu", "TW\nFu", " TWFu",
                              "TWF-", "TR==", "TWF="}) {
    EXPECT_FALSE(decode_base64(invalid)) << invalid;
  }
}

TEST(MinisignSignature, AcceptsBothAlgorithmsFromTheRightKey) {
  const TestSigningKey key;
  EXPECT_TRUE(check(kArtifact, key.public_key_setting(), key.sign(as_bytes(kArtifact))));
  EXPECT_TRUE(
      check(kArtifact, key.public_key_setting(), key.sign(as_bytes(kArtifact), {.legacy = true})));
  // An empty file is still a signable message and must verify.
  EXPECT_TRUE(check("", key.public_key_setting(), key.sign(as_bytes(""))));
}

TEST(MinisignSignature, RefusesForgeries) {
  const TestSigningKey key;
  const std::string good = key.sign(as_bytes(kArtifact));
  TestSigningKey other_key;
  TestSigningKey impostor;  // another key that claims the build key's id
  // Sharing the id gets this key past the id comparison, so only the signature check itself can
  // refuse it.
  impostor.set_key_id(key.key_id());

  struct Case {
    const char* name;
    std::string file;
    std::string signature;
    // A fragment of the expected message, which shows that the intended check refused the input
    // and not some other one.
    const char* error_part;
  };
  // Two rows depend on lengths. The signature record is 74 bytes, or 100 Base64 characters, so
  // cutting the line to 96 leaves valid Base64 of only 72 bytes. Dropping 8 characters from the
  // trusted comment line removes "trusted " and leaves "comment: ...". In the trusted comment and
  // global signature rows the file's own signature still matches, so only the check of the global
  // signature can refuse them.
  const Case cases[] = {
      {"another key", std::string(kArtifact), other_key.sign(as_bytes(kArtifact)),
       "not with the launcher's update key"},
      {"another key under the right key id", std::string(kArtifact),
       impostor.sign(as_bytes(kArtifact)), "does not match the downloaded file"},
      {"wrong key id", std::string(kArtifact),
       edit_signature_line(good, 1,
                           [](std::string& line) {
                             std::string record = from_base64(line);
                             // Bytes 0 and 1 are the algorithm tag and bytes 2 to 9 the key id, so
                             // this flips one bit of the id.
                             record[2] ^= 0x01;
                             line = to_base64(record);
                           }),
       "not with the launcher's update key"},
      {"tampered artifact", std::string(kArtifact) + "!", good, "does not match"},
      {"tampered trusted comment", std::string(kArtifact),
       edit_signature_line(good, 2, [](std::string& line) { line += " version:9.9.9"; }),
       "trusted comment"},
      {"tampered global signature", std::string(kArtifact),
       edit_signature_line(good, 3,
                           [](std::string& line) {
                             std::string global = from_base64(line);
                             global[10] ^= 0x40;
                             line = to_base64(global);
                           }),
       "trusted comment"},
      {"legacy signature relabelled as prehashed", std::string(kArtifact),
       edit_signature_line(key.sign(as_bytes(kArtifact), {.legacy = true}), 1,
                           [](std::string& line) {
                             std::string record = from_base64(line);
                             // Turns "Ed" into "ED". The verifier then checks against the BLAKE2b
                             // hash, while the signature covers the raw file.
                             record[1] = 'D';
                             line = to_base64(record);
                           }),
       "does not match"},
      {"unknown algorithm", std::string(kArtifact),
       edit_signature_line(good, 1,
                           [](std::string& line) {
                             std::string record = from_base64(line);
                             record[1] = 'X';
                             line = to_base64(record);
                           }),
       "unknown algorithm"},
      {"truncated signature text", std::string(kArtifact), good.substr(0, good.size() / 2),
       "signature"},
      {"signature file without its global signature", std::string(kArtifact),
       without_last_line(good), "not a minisign signature file"},
      {"short signature line", std::string(kArtifact),
       edit_signature_line(good, 1, [](std::string& line) { line = line.substr(0, 96); }),
       "signature line is malformed"},
      {"missing trusted comment prefix", std::string(kArtifact),
       edit_signature_line(good, 2, [](std::string& line) { line = line.substr(8); }),
       "not a minisign signature file"},
      {"not Base64", std::string(kArtifact), "not a signature!", "not valid Base64"},
  };
  for (const auto& [name, file, signature, error_part] : cases) {
    const auto result = check(file, key.public_key_setting(), signature);
    // Must be fatal, since error() below may only be read from a failed result.
    ASSERT_FALSE(result) << name;
    EXPECT_NE(result.error().message.find(error_part), std::string::npos)
        << name << ": " << result.error().message;
  }
}

TEST(MinisignPublicKey, ReadsOnlyEd25519KeyFiles) {
  const TestSigningKey key;
  const auto parsed = parse_public_key(key.public_key_setting());
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->key_id, key.key_id());

  const std::string file = from_base64(key.public_key_setting());
  const std::string comment = file.substr(0, file.find('\n') + 1);
  // The record is a 2-byte tag, an 8-byte key id and a 32-byte key: 42 bytes, hence exactly 56
  // Base64 characters without padding.
  const std::string record = from_base64(file.substr(comment.size(), 56));
  for (const auto& [name, setting] : {
           std::pair{"signature algorithm tag",
                     to_base64(comment + to_base64("ED" + record.substr(2)) + "\n")},
           std::pair{"short key", to_base64(comment + to_base64(record.substr(0, 41)) + "\n")},
           std::pair{"no comment line", to_base64(to_base64(record) + "\n")},
           std::pair{"the key line alone", to_base64(record)},
           std::pair{
               "the old all-zero placeholder",
               std::string("dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMDAwMDAwMDAwMDAw"
                           "MDAwMApSV1FBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB"
                           "QUFBQUFBCg==")},
       }) {
    EXPECT_FALSE(parse_public_key(setting)) << name;
  }
  // Files saved on Windows end their lines with CR LF.
  std::string crlf = file;
  // The first insert goes before the first LF. The file ends in LF, so size() - 1 then addresses
  // that last one: "a\nb\n" becomes "a\r\nb\r\n".
  crlf.insert(crlf.find('\n'), "\r");
  crlf.insert(crlf.size() - 1, "\r");
  EXPECT_TRUE(parse_public_key(to_base64(crlf)));
}

// The real minisign tool, when installed, must produce what the launcher accepts.
class MinisignToolCompatibility : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here leaves folder_ empty, which TearDown relies on because it still runs.
    if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign not installed";
    std::string pattern = (std::filesystem::temp_directory_path() / "minisign-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards. folder_ is set only once that has succeeded.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    // -W makes a key without a password, so signing later needs no prompt.
    ASSERT_EQ(run("minisign -G -W -p '" + path("key.pub") + "' -s '" + path("key.sec") + "'"), 0);
    write("launcher", std::string(kArtifact));
  }
  void TearDown() override {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }

  std::string path(const char* name) const { return (folder_ / name).string(); }
  static int run(const std::string& command) {
    // Standard input comes from /dev/null, so a prompting command meets end of file instead of
    // hanging the test.
    return std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
  }
  void write(const char* name, const std::string& content) const {
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the tool reads it.
    std::ofstream(path(name), std::ios::binary) << content;
  }
  std::string read(const char* name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  std::filesystem::path folder_;
};

TEST_F(MinisignToolCompatibility, VerifiesTheToolsSignatures) {
  // The empty entry uses the tool's default mode and "-l" asks for a legacy signature. Both passes
  // use the same launcher.minisig, so it must be read again each time.
  for (const char* flags : {"", "-l"}) {
    ASSERT_EQ(run(std::string("minisign -S ") + flags + " -s '" + path("key.sec") + "' -t '" +
                  "version 0.2.0 for linux-x86_64" + "' -m '" + path("launcher") + "'"),
              0);
    const std::string key = to_base64(read("key.pub"));
    const std::string signature = to_base64(read("launcher.minisig"));
    EXPECT_TRUE(check(kArtifact, key, signature)) << "flags '" << flags << "'";
    EXPECT_FALSE(check(std::string(kArtifact) + ".", key, signature)) << "flags '" << flags << "'";
    // The text given with -t must come back without the "trusted comment: " prefix.
    EXPECT_EQ(parse_signature(signature)->trusted_comment, "version 0.2.0 for linux-x86_64");
  }
}

}  // namespace
}  // namespace framework::updater
