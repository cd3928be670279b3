// A user's program: prints the version it was compiled and linked with.
#include <cstdio>

#include "pxnet/httpclient.h"
#include "pxnet/version.h"

int main() {
  pxnet::THTTPClient Http;
  std::printf("%s %s %s\n", PXNET_VERSION_STRING, pxnet::Version(), Http.Protocol().c_str());
  return 0;
}
