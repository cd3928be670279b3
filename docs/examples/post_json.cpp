// A POST of JSON with a header of the caller's.
// Usage: post_json URL JSON
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: post_json URL JSON\n";
    return 2;
  }
  pxnet::THTTPClient http;
  pxnet::WriteStrToStream(http.Document(), argv[2]);  // the request body
  http.SetMimeType("application/json");               // its Content-Type
  http.Headers().Add("Accept: application/json");     // more request headers
  if (!http.HTTPMethod("POST", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  // Headers() and Document() now hold the response.
  std::cout << http.ResultCode() << " " << http.HeaderValue("Content-Type") << "\n"
            << http.Document().DataString();
  return 0;
}
