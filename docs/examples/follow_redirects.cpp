// Following redirects: the client goes where 301, 302, 303, 307 and 308
// lead, up to a bound, and reports where it ended.
// Usage: follow_redirects URL
#include <iostream>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: follow_redirects URL\n";
    return 2;
  }
  pxnet::THTTPClient http;
  http.SetFollowRedirects(true);  // off by default
  http.SetMaxRedirects(5);        // one more fails with error 10062
  http.SetDeadline(30000);        // one limit for the whole chain
  if (!http.HTTPMethod("GET", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc();
    // Why a redirect was not followed, when that was the failure.
    if (!http.RedirectFailure().empty()) std::cerr << " (" << http.RedirectFailure() << ")";
    std::cerr << "\n";
    return 1;
  }
  // Headers() and Document() hold the last reply.
  std::cout << http.ResultCode() << " after " << http.RedirectCount() << " redirects from "
            << http.EffectiveURL() << "\n"
            << http.Document().DataString();
  return 0;
}
