// Writes pxfetch's manual page or bash completion at build time:
//   pxfetch_docgen man FILE | pxfetch_docgen bash-completion FILE
#include <cstdio>
#include <cstring>
#include <fstream>

#include "pxfetch_manual.h"
#include "pxnet/version.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "man") != 0 && std::strcmp(argv[1], "bash-completion") != 0)) {
    std::fprintf(stderr, "usage: pxfetch_docgen man|bash-completion FILE\n");
    return 2;
  }
  const std::string text =
      std::strcmp(argv[1], "man") == 0 ? pxfetch::ManPage(PXNET_VERSION_STRING) : pxfetch::BashCompletion();
  std::ofstream out(argv[2], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "pxfetch_docgen: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
