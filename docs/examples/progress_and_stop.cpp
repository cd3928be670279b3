// A download that reports its progress and stops once more than a given
// number of bytes has come.
// Usage: progress_and_stop URL MAX_BYTES
#include <cstdint>
#include <cstdlib>
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: progress_and_stop URL MAX_BYTES\n";
    return 2;
  }
  const int64_t max_bytes = std::atoll(argv[2]);
  pxnet::THTTPClient http;
  int64_t received = 0, total = -1;
  http.SetBodySink([](const char*, size_t) { return true; });  // the body itself is not kept
  http.SetProgress([&](int64_t down, int64_t down_total, int64_t /*up*/, int64_t /*up_total*/) {
    received = down;
    total = down_total;  // -1 when the server did not say
    return down <= max_bytes;  // false stops the transfer
  });
  const bool ok = http.HTTPMethod("GET", argv[1]);
  std::cout << received << " of " << total << " bytes\n";
  if (!ok) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc() << "\n";
    return 1;
  }
  return 0;
}
