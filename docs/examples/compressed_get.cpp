// A GET that asks for a compressed body and gets it decoded.
// Usage: compressed_get URL
#include <iostream>
#include <string>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: compressed_get URL\n";
    return 2;
  }
  pxnet::THTTPClient http;
  http.SetDecodeContent(true);  // sends "Accept-Encoding: deflate, gzip"
  if (!http.HTTPMethod("GET", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc() << "\n";
    return 1;
  }
  // Content-Encoding still says how the body came; Document() holds it
  // decoded.
  const std::string coding = http.HeaderValue("Content-Encoding");
  std::cout << http.ResultCode() << " " << (coding.empty() ? "identity" : coding) << ", "
            << http.Document().Size() << " bytes\n"
            << http.Document().DataString();
  return 0;
}
