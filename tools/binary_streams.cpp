#include "binary_streams.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>

#include <cstdio>

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}
#else
#include <csignal>

// POSIX streams never translate; a closed pipe is an EPIPE error.
void UseBinaryStandardStreams() { std::signal(SIGPIPE, SIG_IGN); }
#endif
