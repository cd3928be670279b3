// Several requests with one object, over one kept connection.
// Usage: reuse_and_keep_alive URL...
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  pxnet::THTTPClient http;
  http.SetProtocol("1.1");  // HTTP/1.1 keeps the connection between requests
  int failures = 0;
  for (int i = 1; i < argc; ++i) {
    // The last response is still in Headers() and Document(); it does
    // not go out with this request, and Clear() empties them.
    http.Clear();
    if (http.HTTPMethod("GET", argv[i])) {
      std::cout << argv[i] << ": " << http.ResultCode() << ", "
                << http.Document().Size() << " bytes\n";
    } else {
      std::cout << argv[i] << ": error " << http.Sock()->LastError() << "\n";
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
