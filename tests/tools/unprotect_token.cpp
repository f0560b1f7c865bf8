// Test tool: prints the text of a protected token file, read back for the current user, so that
// tests can check what the launcher wrote without the launcher ever reading its token.
//
//   unprotect-token FILE

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/data_protection.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: unprotect-token FILE\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto text = launcher::platform::unprotect_for_current_user(bytes);
  if (!text) {
    std::fprintf(stderr, "%s\n", text.error().message.c_str());
    return 1;
  }
  std::fwrite(text->data(), 1, text->size(), stdout);
  return 0;
}
