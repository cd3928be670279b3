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
#include <cstdint>
#include <cstdio>

#include "client_args.h"
#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  ClientArgs args;
  if (!ParseClientArgs(argc, argv, "bench_pxnet_client", false, args)) return 2;

  pxnet::THTTPClient http;
  http.SetProtocol("1.1");
  if (args.insecure) http.Sock()->SSL()->SetVerifyCert(false);
  int64_t total = 0;
  long done = 0;
  int status = 0;
  for (long i = 0; i < args.count; ++i, ++done) {
    http.Clear();
    if (!http.HTTPMethod("GET", args.url) || http.ResultCode() != 200) {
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
