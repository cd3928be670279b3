// libcurl as a program that keeps the response in memory would use it:
// one easy handle, a write callback appending to a buffer that is reserved
// from Content-Length (or from --size-hint when the body is chunked).
//
//   bench_curl_client URL [--count N] [--size-hint BYTES] [--insecure]
//
// With --count the same handle fetches URL N times, so the connection is
// reused. --insecure turns off the check of an https server's certificate
// and name. Prints the number of requests and body bytes; exits non-zero
// when a transfer fails or a status is not 200.

#include <curl/curl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client_args.h"

namespace {

class BodyBuffer {
 public:
  ~BodyBuffer() { std::free(data_); }

  void Reserve(size_t bytes) {
    if (bytes <= capacity_) return;
    char* grown = static_cast<char*>(std::realloc(data_, bytes));
    if (grown == nullptr) {
      std::fprintf(stderr, "bench_curl_client: out of memory\n");
      std::exit(1);
    }
    data_ = grown;
    capacity_ = bytes;
  }

  void Append(const char* bytes, size_t n) {
    if (size_ + n > capacity_) Reserve(std::max(capacity_ * 2, size_ + n));
    std::memcpy(data_ + size_, bytes, n);
    size_ += n;
  }

  void Clear() { size_ = 0; }
  size_t Size() const { return size_; }

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

struct Transfer {
  CURL* curl = nullptr;
  BodyBuffer body;
};

size_t OnHeader(char* line, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // The blank line ends the head: Content-Length is known by then.
  if (n == 2 && line[0] == '\r' && line[1] == '\n') {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length > 0)
      t->body.Reserve(static_cast<size_t>(length));
  }
  return n;
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->body.Append(bytes, size * count);
  return size * count;
}

}  // namespace

int main(int argc, char** argv) {
  ClientArgs args;
  if (!ParseClientArgs(argc, argv, "bench_curl_client", true, args)) return 2;

  // What a careful program does: SIGPIPE ignored once, so libcurl need not
  // swap signal handlers around every transfer.
  std::signal(SIGPIPE, SIG_IGN);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  Transfer t;
  t.curl = curl_easy_init();
  t.body.Reserve(args.sizeHint);
  curl_easy_setopt(t.curl, CURLOPT_URL, args.url);
  curl_easy_setopt(t.curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(t.curl, CURLOPT_NOSIGNAL, 1L);
  if (args.insecure) {
    curl_easy_setopt(t.curl, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(t.curl, CURLOPT_SSL_VERIFYHOST, 0L);
  }
  curl_easy_setopt(t.curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(t.curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(t.curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(t.curl, CURLOPT_WRITEDATA, &t);

  size_t total = 0;
  long done = 0;
  int status = 0;
  for (long i = 0; i < args.count; ++i, ++done) {
    t.body.Clear();
    const CURLcode rc = curl_easy_perform(t.curl);
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (rc != CURLE_OK || code != 200) {
      std::fprintf(stderr, "bench_curl_client: request %ld: %s, status %ld\n", i + 1,
                   curl_easy_strerror(rc), code);
      status = 1;
      break;
    }
    total += t.body.Size();
  }
  std::printf("requests %ld bytes %zu\n", done, total);
  curl_easy_cleanup(t.curl);
  curl_global_cleanup();
  return status;
}
