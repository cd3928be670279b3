// Reaching a host name at an address of one's own choice, without a
// lookup: the request and TLS still name the host.
// Usage: add_resolve URL HOST PORT ADDRESS
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: add_resolve URL HOST PORT ADDRESS\n";
    return 2;
  }
  pxnet::THTTPClient http;
  http.AddResolve(argv[2], argv[3], argv[4]);  // HOST on PORT is reached at ADDRESS
  if (!http.HTTPMethod("GET", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << "\n"
            << http.Document().DataString();
  return 0;
}
