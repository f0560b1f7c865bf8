// Build-time tool: compresses every file of the front-end output folder into a C++ source of
// constant data (one brotli stream per file), with the CSP hash of every script.
//
//   embed_assets INPUT_DIR OUTPUT_CPP [--namespace NS] [--function NAME]
//
// A missing or empty folder gives an empty table. The output is only rewritten when its content
// changes, so a build that runs the tool every time recompiles nothing when the page is unchanged.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Asset {
  std::string key;
  std::string plain;
  std::string compressed;
};

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::optional<std::string> compress(const std::string& plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             plain.size(), reinterpret_cast<const std::uint8_t*>(plain.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

std::string base64(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < size; i += 3) {
    std::uint32_t chunk = data[i] << 16;
    if (i + 1 < size) chunk |= data[i + 1] << 8;
    if (i + 2 < size) chunk |= data[i + 2];
    out += kAlphabet[(chunk >> 18) & 63];
    out += kAlphabet[(chunk >> 12) & 63];
    out += i + 1 < size ? kAlphabet[(chunk >> 6) & 63] : '=';
    out += i + 2 < size ? kAlphabet[chunk & 63] : '=';
  }
  return out;
}

std::string script_hash(const std::string& plain) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), digest);
  return "'sha256-" + base64(digest, sizeof digest) + "'";
}

// Every byte as an escape, so no following character can extend it and the literal stays valid.
std::string byte_literal(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 4 + bytes.size() / 16 * 4 + 4);
  out += '"';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 40 == 0) out += "\"\n    \"";
    auto byte = static_cast<unsigned char>(bytes[i]);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  out += '"';
  return out;
}

std::string cpp_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7f || c == '?') {  // '?' too: no trigraph can form
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::optional<std::vector<Asset>> collect(const fs::path& root) {
  std::vector<Asset> assets;
  std::error_code error;
  if (!fs::is_directory(root, error)) return assets;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::end(it);
       it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    std::string key = "/" + fs::relative(it->path(), root, error).generic_string();
    auto plain = read_file(it->path());
    if (!plain) {
      std::fprintf(stderr, "embed_assets: cannot read %s\n", it->path().c_str());
      return std::nullopt;
    }
    assets.push_back({std::move(key), std::move(*plain), {}});
  }
  if (error) {
    std::fprintf(stderr, "embed_assets: cannot list %s: %s\n", root.c_str(),
                 error.message().c_str());
    return std::nullopt;
  }
  std::sort(assets.begin(), assets.end(),
            [](const Asset& a, const Asset& b) { return a.key < b.key; });
  return assets;
}

// A digest of everything the output depends on, kept in the output's first line, so that an
// unchanged folder is recognised without compressing it again.
std::string input_digest(const std::vector<Asset>& assets, std::string_view ns,
                         std::string_view function) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  EVP_MD_CTX_free);
  EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
  auto add = [&context](std::string_view part) {
    const std::uint64_t size = part.size();
    EVP_DigestUpdate(context.get(), &size, sizeof size);
    EVP_DigestUpdate(context.get(), part.data(), part.size());
  };
  add(ns);
  add(function);
  for (const Asset& asset : assets) {
    add(asset.key);
    add(asset.plain);
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context.get(), digest, &size);
  return base64(digest, size);
}

std::string first_line(const std::string& digest) {
  return "// Generated by tools/embed_assets from the front-end build output. Do not edit. "
         "Inputs: " +
         digest + "\n";
}

std::string generate(const std::vector<Asset>& assets, std::string_view ns,
                     std::string_view function, const std::string& digest) {
  std::ostringstream out;
  out << first_line(digest) << "#include \"framework/assets.hpp\"\n\nnamespace {\n\n"
      << "using namespace std::string_view_literals;\n\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out << "constexpr std::string_view kData" << i << " = " << byte_literal(assets[i].compressed)
        << "sv;\n";
  }
  std::vector<std::string> hashes;
  for (const Asset& asset : assets) {
    if (asset.key.ends_with(".js")) hashes.push_back(script_hash(asset.plain));
  }
  if (!assets.empty()) {
    out << "\nconstexpr framework::EmbeddedAsset kEntries[] = {\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
      out << "    {" << cpp_string(assets[i].key) << ", kData" << i << ", "
          << assets[i].plain.size() << "},\n";
    }
    out << "};\n";
  }
  if (!hashes.empty()) {
    out << "\nconstexpr std::string_view kScriptHashes[] = {\n";
    for (const std::string& hash : hashes) out << "    " << cpp_string(hash) << ",\n";
    out << "};\n";
  }
  out << "\n}  // namespace\n\nnamespace " << ns << " {\n\n"
      << "framework::AssetTable " << function << "();\n\n"
      << "framework::AssetTable " << function << "() {\n"
      << "  return {" << (assets.empty() ? "{}" : "kEntries") << ", "
      << (hashes.empty() ? "{}" : "kScriptHashes") << "};\n}\n\n}  // namespace " << ns << "\n";
  return out.str();
}

bool write_if_changed(const fs::path& path, const std::string& content) {
  if (auto existing = read_file(path); existing && *existing == content) return true;
  std::error_code error;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) return false;
  }
  fs::rename(temporary, path, error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string_view ns = "framework";
  std::string_view function = "embedded_asset_table";
  std::vector<std::string_view> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--namespace" && i + 1 < args.size()) {
      ns = args[++i];
    } else if (args[i] == "--function" && i + 1 < args.size()) {
      function = args[++i];
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    std::fprintf(stderr,
                 "usage: embed_assets INPUT_DIR OUTPUT_CPP [--namespace NS] [--function NAME]\n");
    return 2;
  }
  auto assets = collect(fs::path(positional[0]));
  if (!assets) return 1;
  const fs::path output(positional[1]);
  const std::string digest = input_digest(*assets, ns, function);
  if (std::ifstream existing(output); existing) {
    std::string line;
    if (std::getline(existing, line) && line + "\n" == first_line(digest)) return 0;
  }
  for (Asset& asset : *assets) {
    auto compressed = compress(asset.plain);
    if (!compressed) {
      std::fprintf(stderr, "embed_assets: cannot compress %s\n", asset.key.c_str());
      return 1;
    }
    asset.compressed = std::move(*compressed);
  }
  if (!write_if_changed(output, generate(*assets, ns, function, digest))) {
    std::fprintf(stderr, "embed_assets: cannot write %s\n", std::string(positional[1]).c_str());
    return 1;
  }
  return 0;
}
