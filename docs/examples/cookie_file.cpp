// Cookies kept between runs in a cookie file (the Netscape format that
// other clients read and write too).
// Usage: cookie_file URL FILE
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cookie_file URL FILE\n";
    return 2;
  }
  pxnet::THTTPClient http;
  // False when there is no such file yet: the first run starts empty.
  if (!http.LoadCookieFile(argv[2])) std::cout << "no cookies yet\n";
  if (!http.HTTPMethod("GET", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  // The cookies sent, and those the server set, for the next run.
  if (!http.SaveCookieFile(argv[2])) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << ", " << http.Cookies().Count() << " cookies saved\n";
  return 0;
}
