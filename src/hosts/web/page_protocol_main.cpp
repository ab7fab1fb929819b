// Writes the page's protocol.js (hosts/web/page_protocol.h) to the file named on the command line.
// Built by emscripten for node, so that the page's constants come from the same compiler and the
// same headers as the program in it.
#include <cstdio>
#include <fstream>
#include <string>

#include "hosts/web/page_protocol.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: page-protocol FILE\n", stderr);
    return 2;
  }
  const std::string module = kv::page::ProtocolModule();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << module;
  out.close();
  if (!out) {
    std::fprintf(stderr, "page-protocol: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
