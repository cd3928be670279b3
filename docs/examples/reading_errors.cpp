// What a transaction tells: the socket's error, or the server's status.
// Usage: reading_errors URL
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: reading_errors URL\n";
    return 2;
  }
  pxnet::THTTPClient http;
  http.SetTimeout(2000);
  if (!http.HTTPMethod("GET", argv[1])) {
    // No complete response: the socket's error code and its text.
    // ResultCode says how far it got: 500 before the request went out, 0
    // waiting for the status line, the server's status after that.
    std::cout << "failed: error " << http.Sock()->LastError() << " ("
              << http.Sock()->LastErrorDesc() << "), ResultCode " << http.ResultCode() << "\n";
    return 1;
  }
  // A complete response, whatever its status: 404 is a success here.
  std::cout << "status " << http.ResultCode() << " " << http.ResultString() << ", "
            << http.Document().Size() << " bytes\n";
  return http.ResultCode() < 400 ? 0 : 3;
}
