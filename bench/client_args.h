// The command line of the two clients of bench/run.sh that keep the body
// in memory:
//
//   PROGRAM URL [--count N] [--size-hint BYTES] [--insecure]
//
// (--size-hint only where the client can use it).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

struct ClientArgs {
  const char* url = nullptr;
  long count = 1;
  size_t sizeHint = 0;
  bool insecure = false;
};

// False, after printing the usage, when the command line is not of that
// form.
inline bool ParseClientArgs(int argc, char** argv, const char* program, bool takesSizeHint,
                            ClientArgs& args) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--insecure") {
      args.insecure = true;
    } else if (i + 1 < argc && arg == "--count") {
      args.count = std::atol(argv[++i]);
    } else if (takesSizeHint && i + 1 < argc && arg == "--size-hint") {
      args.sizeHint = std::strtoull(argv[++i], nullptr, 10);
    } else if (args.url == nullptr && !arg.starts_with("-")) {
      args.url = argv[i];
    } else {
      args.url = nullptr;
      break;
    }
  }
  if (args.url != nullptr && args.count >= 1) return true;
  std::fprintf(stderr, "usage: %s URL [--count N]%s [--insecure]\n", program,
               takesSizeHint ? " [--size-hint BYTES]" : "");
  return false;
}
