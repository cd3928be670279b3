// A GET with time limits.
// Usage: get_with_time_limits URL [MAX_SECONDS]
#include <cstdlib>
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: get_with_time_limits URL [MAX_SECONDS]\n";
    return 2;
  }
  pxnet::THTTPClient http;
  http.SetTimeout(5000);                 // each single wait for data, in ms
  http.Sock()->SetConnectTimeout(3000);  // each connect, a proxy's too
  http.SetDeadline(argc > 2 ? std::atoi(argv[2]) * 1000 : 30000);  // the whole request
  if (!http.HTTPMethod("GET", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << " " << http.ResultString() << "\n"
            << http.Document().DataString();
  return 0;
}
