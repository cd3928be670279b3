// A multipart/form-data POST, as an HTML form with a file field sends it:
// the file is read while the body leaves, never held whole.
// Usage: multipart_form URL TITLE FILE
#include <iostream>

#include "pxnet/httpclient.h"
#include "pxnet/multipart_form.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: multipart_form URL TITLE FILE\n";
    return 2;
  }
  pxnet::TMultipartForm form;
  form.AddField("title", argv[2]);
  // The server is told the file's own name; the type is the caller's.
  if (!form.AddFile("upload", argv[3], "", "text/plain")) {
    std::cerr << "cannot read " << argv[3] << "\n";
    return 1;
  }
  pxnet::THTTPClient http;
  form.AttachTo(http);  // the body source, its length and the Content-Type
  if (!http.HTTPMethod("POST", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << "\n" << http.Document().DataString();
  return 0;
}
