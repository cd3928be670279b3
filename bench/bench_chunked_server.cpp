// A loopback HTTP/1.1 server that answers every GET (and HEAD) with the
// same body in chunked coding. The wire image of the body is laid out once
// in memory, so a response is a handful of large writev() calls and the
// server never limits the client being measured.
//
//   bench_chunked_server [--port P] [--size BYTES] [--chunk BYTES]
//
// Port 0 (the default) takes a free port. The chosen port is printed as
// "port N" on standard output. SIGTERM or SIGINT stops the server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t gStop = 0;

void OnStopSignal(int) { gStop = 1; }

struct Options {
  int port = 0;
  size_t size = 256u << 20;
  size_t chunk = 8192;
};

// How many full chunks one precomputed block holds: about 1 MiB of wire.
constexpr size_t kChunksPerBlock = 128;

std::string HexSizeLine(size_t n) {
  char line[32];
  std::snprintf(line, sizeof line, "%zx\r\n", n);
  return line;
}

// The complete wire image of one response, as pieces of a few buffers
// that live as long as the server.
class ChunkedBody {
 public:
  ChunkedBody(size_t size, size_t chunk) {
    std::string data(chunk, '\0');
    for (size_t i = 0; i < chunk; ++i) data[i] = static_cast<char>('a' + i % 26);
    const std::string fullChunk = HexSizeLine(chunk) + data + "\r\n";
    for (size_t i = 0; i < kChunksPerBlock; ++i) block_ += fullChunk;
    const size_t rest = size % chunk;
    if (rest != 0) tail_ = HexSizeLine(rest) + data.substr(0, rest) + "\r\n";
    tail_ += "0\r\n\r\n";

    const size_t fullChunks = size / chunk;
    for (size_t i = 0; i < fullChunks / kChunksPerBlock; ++i)
      pieces_.push_back({block_.data(), block_.size()});
    if (const size_t left = fullChunks % kChunksPerBlock)
      pieces_.push_back({block_.data(), left * fullChunk.size()});
    pieces_.push_back({tail_.data(), tail_.size()});
  }

  const std::vector<iovec>& Pieces() const { return pieces_; }

 private:
  std::string block_;
  std::string tail_;
  std::vector<iovec> pieces_;
};

// Writes every piece, resuming after partial writes. False when the peer
// went away.
bool WriteAll(int fd, std::vector<iovec> pieces) {
  size_t first = 0;
  while (first < pieces.size()) {
    const int count = static_cast<int>(std::min<size_t>(pieces.size() - first, IOV_MAX));
    msghdr msg{};
    msg.msg_iov = &pieces[first];
    msg.msg_iovlen = count;
    ssize_t sent = sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    while (first < pieces.size() && static_cast<size_t>(sent) >= pieces[first].iov_len) {
      sent -= static_cast<ssize_t>(pieces[first].iov_len);
      ++first;
    }
    if (sent > 0) {
      pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + sent;
      pieces[first].iov_len -= static_cast<size_t>(sent);
    }
  }
  return true;
}

bool IEquals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

struct Request {
  bool head = false;
  bool keepAlive = true;
};

// Reads the request line and headers only; the bench sends no request bodies.
Request ParseRequest(std::string_view text) {
  Request req;
  const size_t lineEnd = text.find("\r\n");
  const std::string_view line = text.substr(0, lineEnd);
  req.head = line.rfind("HEAD ", 0) == 0;
  req.keepAlive = line.find("HTTP/1.0") == std::string_view::npos;
  size_t pos = lineEnd == std::string_view::npos ? text.size() : lineEnd + 2;
  while (pos < text.size()) {
    const size_t end = std::min(text.find("\r\n", pos), text.size());
    const std::string_view header = text.substr(pos, end - pos);
    const size_t colon = header.find(':');
    if (colon != std::string_view::npos && IEquals(header.substr(0, colon), "connection")) {
      std::string_view value = header.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      if (IEquals(value, "close")) req.keepAlive = false;
      if (IEquals(value, "keep-alive")) req.keepAlive = true;
    }
    pos = end + 2;
  }
  return req;
}

void Serve(int fd, const ChunkedBody& body) {
  static constexpr std::string_view kHeader =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  std::string pending;
  char buf[16384];
  for (;;) {
    size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        close(fd);
        return;
      }
      pending.append(buf, static_cast<size_t>(n));
    }
    const Request req = ParseRequest(std::string_view(pending).substr(0, end + 2));
    pending.erase(0, end + 4);

    std::vector<iovec> pieces{{const_cast<char*>(kHeader.data()), kHeader.size()}};
    if (!req.head) pieces.insert(pieces.end(), body.Pieces().begin(), body.Pieces().end());
    if (!WriteAll(fd, std::move(pieces)) || !req.keepAlive) break;
  }
  shutdown(fd, SHUT_WR);
  // Let the client read to the end before the socket goes away.
  while (recv(fd, buf, sizeof buf, 0) > 0) {
  }
  close(fd);
}

size_t ParseSize(const char* text) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') {
    std::fprintf(stderr, "bench_chunked_server: not a number: %s\n", text);
    std::exit(2);
  }
  return static_cast<size_t>(v);
}

Options ParseOptions(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 < argc && arg == "--port") {
      opt.port = static_cast<int>(ParseSize(argv[++i]));
    } else if (i + 1 < argc && arg == "--size") {
      opt.size = ParseSize(argv[++i]);
    } else if (i + 1 < argc && arg == "--chunk") {
      opt.chunk = ParseSize(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: bench_chunked_server [--port P] [--size BYTES] [--chunk BYTES]\n");
      std::exit(2);
    }
  }
  if (opt.chunk == 0 || opt.port < 0 || opt.port > 65535) {
    std::fprintf(stderr, "bench_chunked_server: bad chunk size or port\n");
    std::exit(2);
  }
  return opt;
}

}  // namespace

int main(int argc, char** argv) {
  const Options opt = ParseOptions(argc, argv);

  struct sigaction sa{};
  sa.sa_handler = OnStopSignal;  // no SA_RESTART: accept() must return on a signal
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const ChunkedBody body(opt.size, opt.chunk);

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(opt.port));
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener, 64) != 0) {
    std::perror("bench_chunked_server: bind/listen");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("port %d\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  while (!gStop) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      std::perror("bench_chunked_server: accept");
      return 1;
    }
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Workers block the stop signals so that they always reach accept().
    sigset_t stopSignals, previous;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
    std::thread(Serve, fd, std::cref(body)).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  // Workers may still be writing from the body: leave without destroying it.
  std::_Exit(0);
}
