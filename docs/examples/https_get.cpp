// An https GET, verified against a CA file or the system's trusted
// certificates.
// Usage: https_get URL [CA_FILE]
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: https_get URL [CA_FILE]\n";
    return 2;
  }
  pxnet::THTTPClient http;
  if (argc > 2) http.Sock()->SSL()->SetCertCAFile(argv[2]);  // else the system's store
  if (!http.HTTPMethod("GET", argv[1])) {
    // A refused certificate reads "certificate verify failed: ...".
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << "\n" << http.Document().DataString();
  return 0;
}
