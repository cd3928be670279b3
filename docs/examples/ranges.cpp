// Part of a resource: the bytes from START to END (both counted from 0,
// END included; without END to the end), anywhere in a file of any size.
// Usage: ranges URL START [END]
#include <cstdint>
#include <iostream>
#include <string>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: ranges URL START [END]\n";
    return 2;
  }
  pxnet::THTTPClient http;
  http.SetRangeStart(std::stoll(argv[2]));  // 64-bit: beyond 4 GiB too
  if (argc == 4) http.SetRangeEnd(std::stoll(argv[3]));
  if (!http.HTTPMethod("GET", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  // 206 with the part, or 200 with the whole body from a server that
  // ignores ranges: Content-Range tells which.
  std::cout << http.ResultCode() << " " << http.HeaderValue("Content-Range") << "\n"
            << http.Document().DataString();
  return 0;
}
