// The floor for an https client that keeps the body in memory: one GET
// with "Connection: close" over TLS (no certificate verification), then
// SSL_read calls into one buffer of the body's size (plus room for the
// response head) allocated up front, until the peer closes. Nothing is
// parsed; the byte count goes to standard output.
//
//   bench_tls_raw_reader HOST PORT PATH BODY_BYTES

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "bench_tls_raw_reader: %s\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_tls_raw_reader HOST PORT PATH BODY_BYTES\n");
    return 2;
  }
  const char* host = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string path = argv[3];
  const size_t body = std::strtoull(argv[4], nullptr, 10);
  const size_t capacity = body + (64u << 10);
  char* buffer = static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return Fail("allocation failed");

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) return Fail("HOST must be an IPv4 address");
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail("connect failed");

  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = ctx != nullptr ? SSL_new(ctx) : nullptr;
  if (ssl == nullptr || SSL_set_fd(ssl, fd) != 1 || SSL_connect(ssl) != 1)
    return Fail("TLS handshake failed");

  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  if (SSL_write(ssl, request.data(), static_cast<int>(request.size())) !=
      static_cast<int>(request.size()))
    return Fail("sending the request failed");

  size_t got = 0;
  for (;;) {
    if (got == capacity) return Fail("response larger than the buffer");
    const size_t room = capacity - got;
    const int n = SSL_read(ssl, buffer + got, room > INT_MAX ? INT_MAX : static_cast<int>(room));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  std::printf("%zu\n", got);
  std::free(buffer);
  if (got < body) {
    std::fprintf(stderr, "bench_tls_raw_reader: short response (%zu bytes)\n", got);
    return 1;
  }
  return 0;
}
