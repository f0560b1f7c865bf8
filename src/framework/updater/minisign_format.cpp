/*
 * Unpacks two layers of Base64: the outer one yields a small text file, and certain lines of that
 * file are Base64 again, holding binary records of fixed layout. Both parsers check the number of
 * lines, the comment prefixes and the record size before they copy fields out by offset. The first
 * check that fails ends the parse with its own message, so a returned key or signature is
 * completely filled in.
 */
#include "framework/updater/minisign_format.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "framework/updater/base64.hpp"

namespace framework::updater {
namespace {


constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// A record is two algorithm letters, eight bytes of key id, then the key or signature: 42 bytes
// here, 74 below.
constexpr std::size_t kKeyRecordSize = 2 + 8 + 32;
constexpr std::size_t kSignatureRecordSize = 2 + 8 + 64;

// Splits a file into its lines; a final line feed and carriage returns before line feeds are
// accepted, since files edited on other systems carry them.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into `text`, so the decoded file has to outlive them; both parsers hold it in
  // a local.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    // "a\n" gives one line, but "a\n\n" gives two, the second empty, so an extra blank line at the
    // end fails the parsers' line counts.
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> decode_to_text(std::string_view base64) {
  auto bytes = decode_base64(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

// Does no bounds check: the caller must have made sure that `from` holds offset + N bytes.
template <std::size_t N>
void copy_bytes(const std::vector<std::uint8_t>& from, std::size_t offset,
                std::array<std::uint8_t, N>& to) {
  std::copy_n(from.begin() + static_cast<std::ptrdiff_t>(offset), N, to.begin());
}

}  // namespace

Result<MinisignPublicKey> parse_public_key(std::string_view base64_key_file) {
  const auto file = decode_to_text(base64_key_file);
  if (!file) return fail("the update key is not valid Base64");
  const auto lines = split_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrustedPrefix)) {
    return fail("the update key is not a minisign public-key file");
  }
  const auto record = decode_base64(lines[1]);
  if (!record || record->size() != kKeyRecordSize) {
    return fail("the update key's key line is malformed");
  }
  if ((*record)[0] != 'E' || (*record)[1] != 'd') {
    return fail("the update key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  copy_bytes(*record, 2, key.key_id);
  copy_bytes(*record, 10, key.ed25519);
  return key;
}

Result<MinisignSignature> parse_signature(std::string_view base64_signature_file) {
  const auto file = decode_to_text(base64_signature_file);
  if (!file) return fail("the update's signature is not valid Base64");
  const auto lines = split_lines(*file);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrustedPrefix) ||
      !lines[2].starts_with(kTrustedPrefix)) {
    return fail("the update's signature is not a minisign signature file");
  }
  const auto record = decode_base64(lines[1]);
  if (!record || record->size() != kSignatureRecordSize) {
    return fail("the update's signature line is malformed");
  }
  MinisignSignature signature;
  if ((*record)[0] == 'E' && (*record)[1] == 'D') {
    signature.content = SignedContent::kBlake2bDigest;
  } else if ((*record)[0] == 'E' && (*record)[1] == 'd') {
    signature.content = SignedContent::kWholeFile;
  } else {
    return fail("the update's signature uses an unknown algorithm");
  }
  copy_bytes(*record, 2, signature.key_id);
  // The signature starts after the letters and the id, and 10 + 64 is exactly the record's 74
  // bytes.
  copy_bytes(*record, 10, signature.file_signature);
  // The prefix is dropped because the global signature covers only the text after it.
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  const auto global = decode_base64(lines[3]);
  // This line is a bare 64-byte signature, without letters or key id in front.
  if (!global || global->size() != signature.global_signature.size()) {
    return fail("the update's trusted comment signature is malformed");
  }
  copy_bytes(*global, 0, signature.global_signature);
  return signature;
}

std::string key_id_text(const KeyId& key_id) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Walks from the last byte to the first, as the id is little-endian: bytes 01 02 03 04 05 06 07
  // 08 print as 0807060504030201.
  for (auto byte = key_id.rbegin(); byte != key_id.rend(); ++byte) {
    text += kHex[*byte >> 4];
    text += kHex[*byte & 0x0F];
  }
  return text;
}

}  // namespace framework::updater
