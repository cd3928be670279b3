/*
 * Answers HTTP CONNECT on a loopback port from one background thread. Serve accepts a client, and
 * Handle reads its head, records it, connects to the loopback target and passes both sockets to
 * Relay, so a second client waits until the first is done. The loops poll in short slices and look
 * at FStop, which lets the destructor join soon. FRequests is shared with the test's thread and
 * guarded by FLock.
 */
#include "connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "test_sockets.h"

namespace pxtest {

namespace {

// Waits are cut into slices of this length so that a stop is seen quickly.
constexpr int kSliceMs = 20;
// Bounds on one request head and on one connection's life.
constexpr size_t kMaxHead = 16384;
constexpr int kHeadWaitMs = 5000;
constexpr int kTunnelLifeMs = 30000;

using Clock = std::chrono::steady_clock;

bool SendAll(int Fd, const char* Data, size_t Len) {
  while (Len > 0) {
    const ssize_t N = send(Fd, Data, Len, MSG_NOSIGNAL);
    if (N <= 0) return false;
    Data += N;
    Len -= static_cast<size_t>(N);
  }
  return true;
}

}  // namespace

ConnectProxy::ConnectProxy() {
  FListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListenFd < 0) throw std::runtime_error("connect proxy: socket() failed");
  sockaddr_in A = sock::Loopback4(0);
  socklen_t Len = sizeof A;
  if (bind(FListenFd, reinterpret_cast<sockaddr*>(&A), Len) != 0 || listen(FListenFd, 8) != 0 ||
      getsockname(FListenFd, reinterpret_cast<sockaddr*>(&A), &Len) != 0) {
    // Read before close, which may change errno.
    const std::string Why = std::strerror(errno);
    close(FListenFd);
    throw std::runtime_error("connect proxy: cannot listen on loopback: " + Why);
  }
  FPort = ntohs(A.sin_port);
  // Started last, since Serve uses FListenFd at once.
  FThread = std::thread([this] { Serve(); });
}

ConnectProxy::~ConnectProxy() {
  FStop.store(true);
  // The join comes before close, so Serve cannot poll a descriptor number that was already given
  // back.
  if (FThread.joinable()) FThread.join();
  close(FListenFd);
}

std::vector<std::string> ConnectProxy::Requests() const {
  std::lock_guard<std::mutex> G(FLock);
  return FRequests;
}

void ConnectProxy::Serve() {
  while (!FStop.load()) {
    pollfd P{FListenFd, POLLIN, 0};
    if (poll(&P, 1, kSliceMs) <= 0) continue;
    const int Client = accept4(FListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (Client < 0) continue;
    Handle(Client);
    close(Client);
  }
}

void ConnectProxy::Handle(int Client) {
  const auto HeadDeadline = Clock::now() + std::chrono::milliseconds(kHeadWaitMs);
  std::string Head;
  while (Head.find("\r\n\r\n") == std::string::npos) {
    if (FStop.load() || Clock::now() > HeadDeadline || Head.size() > kMaxHead) return;
    pollfd P{Client, POLLIN, 0};
    if (poll(&P, 1, kSliceMs) <= 0) continue;
    // Byte by byte up to the end of the head: what follows is the tunnel's.
    char C = 0;
    if (recv(Client, &C, 1, 0) != 1) return;
    Head += C;
  }
  {
    std::lock_guard<std::mutex> G(FLock);
    // Recorded without the closing blank line and before the target is checked, so refused
    // requests show up too.
    FRequests.push_back(Head.substr(0, Head.size() - 4));
  }
  const int Port = LoopbackTarget(Head);
  // Port 0 from LoopbackTarget opens no socket, and the client gets the same 403 as after a failed
  // connect.
  const int Target = Port > 0 ? socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
  const sockaddr_in A = sock::Loopback4(Port);
  if (Target < 0 || connect(Target, reinterpret_cast<const sockaddr*>(&A), sizeof A) != 0) {
    static const char kRefused[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
    SendAll(Client, kRefused, sizeof kRefused - 1);
    if (Target >= 0) close(Target);
    return;
  }
  static const char kGranted[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  if (SendAll(Client, kGranted, sizeof kGranted - 1)) Relay(Client, Target);
  close(Target);
}

int ConnectProxy::LoopbackTarget(const std::string& Head) {
  const std::string Line = Head.substr(0, Head.find("\r\n"));
  for (const std::string Host : {"127.0.0.1:", "localhost:"}) {
    const std::string Prefix = "CONNECT " + Host;
    if (Line.compare(0, Prefix.size(), Prefix) != 0) continue;
    // atoi stops at the first character that is no digit: "CONNECT localhost:8443 HTTP/1.1" gives
    // 8443, while a port of 70000 is out of range and gives 0.
    const int Port = std::atoi(Line.c_str() + Prefix.size());
    return Port > 0 && Port < 65536 ? Port : 0;
  }
  return 0;
}

void ConnectProxy::Relay(int Client, int Target) {
  const auto End = Clock::now() + std::chrono::milliseconds(kTunnelLifeMs);
  while (!FStop.load() && Clock::now() < End) {
    pollfd P[2] = {{Client, POLLIN, 0}, {Target, POLLIN, 0}};
    if (poll(P, 2, kSliceMs) <= 0) continue;
    for (int I = 0; I < 2; ++I) {
      // poll also reports hang-ups and errors that were not asked for; once no data is left, recv
      // returns 0 or -1 and the relay ends.
      if (P[I].revents == 0) continue;
      char Buffer[16384];
      const ssize_t N = recv(P[I].fd, Buffer, sizeof Buffer, 0);
      // The end of either side ends both directions; Handle then closes the target and Serve the
      // client.
      if (N <= 0 || !SendAll(P[1 - I].fd, Buffer, static_cast<size_t>(N))) return;
    }
  }
}

}  // namespace pxtest
