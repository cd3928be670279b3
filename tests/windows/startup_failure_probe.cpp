// Starts the library's network modules and prints what their start-up
// raises when the socket library does not load. The first argument, when
// given, becomes the socket library's name (DLLStackName).
#include <cstdio>

#include "pxnet/blocksock.h"
#include "pxnet/sockapi.h"

int main(int argc, char** argv) {
  if (argc > 1) pxnet::DLLStackName = argv[1];
  try {
    pxnet::TTCPBlockSocket Socket;
  } catch (const pxnet::ESocketError& Error) {
    std::printf("%s\n", Error.what());
    return 3;
  }
  std::printf("started\n");
  return 0;
}
