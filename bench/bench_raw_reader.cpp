// The floor for any client that keeps the body in memory: one GET with
// "Connection: close", then plain recv() calls into one buffer allocated
// up front (and not touched before the data lands) until the peer closes.
// Nothing is parsed; the byte count goes to standard output.
//
//   bench_raw_reader [--huge-pages] HOST PORT PATH BODY_BYTES
//
// The buffer holds BODY_BYTES plus room for the response head and any
// chunk framing (a few bytes per 8 KiB chunk). With --huge-pages it is
// aligned to 2 MiB and advised for transparent huge pages, which shows the
// floor for a client whose first touch of fresh memory is cheaper.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

}  // namespace

char* AllocateHuge(size_t& capacity) {
  constexpr size_t kHugePage = 2u << 20;
  capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, capacity);
  if (p != nullptr) madvise(p, capacity, MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

int main(int argc, char** argv) {
  const bool huge = argc > 1 && std::string(argv[1]) == "--huge-pages";
  if (huge) {
    --argc;
    ++argv;
  }
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_raw_reader [--huge-pages] HOST PORT PATH BODY_BYTES\n");
    return 2;
  }
  const char* host = argv[1];
  const int port = std::atoi(argv[2]);
  const std::string path = argv[3];
  const size_t body = std::strtoull(argv[4], nullptr, 10);
  size_t capacity = body + body / 512 + (64u << 10);

  char* buffer = huge ? AllocateHuge(capacity) : static_cast<char*>(std::malloc(capacity));
  if (buffer == nullptr) return Fail("allocation");

  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host, &addr.sin_addr) != 1) {
    std::fprintf(stderr, "bench_raw_reader: HOST must be an IPv4 address\n");
    return 2;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return Fail("connect");

  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" +
                              std::to_string(port) + "\r\nConnection: close\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    return Fail("send");

  size_t got = 0;
  for (;;) {
    if (got == capacity) {
      std::fprintf(stderr, "bench_raw_reader: response larger than %zu bytes\n", capacity);
      return 1;
    }
    const ssize_t n = recv(fd, buffer + got, capacity - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail("recv");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  std::printf("%zu\n", got);
  if (got < body) {
    std::fprintf(stderr, "bench_raw_reader: short response (%zu bytes)\n", got);
    return 1;
  }
  std::free(buffer);
  return 0;
}
