// Encoding what goes into an address and into a form body: a query value
// with EncodeURLComponent, name=value pairs with EncodeForm.
// Usage: url_encoding URL QUERY NAME=VALUE...
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "pxnet/codec.h"
#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: url_encoding URL QUERY NAME=VALUE...\n";
    return 2;
  }
  // Any bytes may be in the value: "&", "=", "#", spaces, UTF-8.
  const std::string address = std::string(argv[1]) + "?q=" + pxnet::EncodeURLComponent(argv[2]);
  std::vector<std::pair<std::string, std::string>> fields;
  for (int i = 3; i < argc; ++i) {
    const std::string field = argv[i];
    const size_t equals = field.find('=');
    if (equals == std::string::npos) {
      std::cerr << "not NAME=VALUE: " << field << "\n";
      return 2;
    }
    fields.emplace_back(field.substr(0, equals), field.substr(equals + 1));
  }
  pxnet::THTTPClient http;
  pxnet::WriteStrToStream(http.Document(), pxnet::EncodeForm(fields));
  http.SetMimeType("application/x-www-form-urlencoded");
  if (!http.HTTPMethod("POST", address)) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << "\n";
  return 0;
}
