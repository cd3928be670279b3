// The library as a program that keeps the response in memory uses it: one
// THTTPClient, the body held in its document.
//
//   bench_pxnet_client URL [--count N] [--insecure]
//
// With --count the same object fetches URL N times (Clear() between), so
// the connection is reused. --insecure turns off the check of an https
// server's certificate. Prints the number of requests and body bytes, as
// bench_curl_client does; exits non-zero when a transfer fails or a status
// is not 200.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  const char* url = nullptr;
  long count = 1;
  bool insecure = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--insecure") {
      insecure = true;
    } else if (i + 1 < argc && arg == "--count") {
      count = std::atol(argv[++i]);
    } else if (url == nullptr && !arg.starts_with("-")) {
      url = argv[i];
    } else {
      url = nullptr;
      break;
    }
  }
  if (url == nullptr || count < 1) {
    std::fprintf(stderr, "usage: bench_pxnet_client URL [--count N] [--insecure]\n");
    return 2;
  }

  pxnet::THTTPClient http;
  http.SetProtocol("1.1");
  if (insecure) http.Sock()->SSL()->SetVerifyCert(false);
  int64_t total = 0;
  long done = 0;
  int status = 0;
  for (long i = 0; i < count; ++i, ++done) {
    http.Clear();
    if (!http.HTTPMethod("GET", url) || http.ResultCode() != 200) {
      std::fprintf(stderr, "bench_pxnet_client: request %ld: error %d: %s, status %d\n", i + 1,
                   http.Sock()->LastError(), http.Sock()->LastErrorDesc().c_str(), http.ResultCode());
      status = 1;
      break;
    }
    total += http.Document().Size();
  }
  std::printf("requests %ld bytes %lld\n", done, static_cast<long long>(total));
  return status;
}
