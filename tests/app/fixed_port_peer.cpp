/*
 * Serves one canned HTTP response from a background thread, using plain POSIX sockets. Listen must
 * succeed before ServeOnce starts the thread, and Request joins that thread before it hands out
 * what was read. The request text has no lock: the join is what makes reading it correct. Waits
 * poll in short slices, so the destructor's stop flag or the deadline ends them.
 */
#include "fixed_port_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace pxtest {

namespace {

constexpr int kSliceMs = 20;
// Covers the whole exchange, the wait for a client and the reading together, not each wait.
constexpr auto kServeLimit = std::chrono::seconds(20);

sockaddr_in LoopbackAddress(int Port) {
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return Address;
}

// Waits in short slices for Fd to become readable; false at the deadline
// or when Stop is set.
bool WaitReadable(int Fd, const std::atomic<bool>& Stop,
                  std::chrono::steady_clock::time_point Deadline) {
  while (!Stop && std::chrono::steady_clock::now() < Deadline) {
    pollfd Poll{Fd, POLLIN, 0};
    if (poll(&Poll, 1, kSliceMs) > 0) return true;
  }
  return false;
}

}  // namespace

FixedPortPeer::~FixedPortPeer() {
  // The flag must be set before the join, or the join could last until the deadline. The listening
  // socket is closed last because the thread still uses it.
  FStop = true;
  if (FThread.joinable()) FThread.join();
  if (FListenFd >= 0) close(FListenFd);
}

bool FixedPortPeer::Listen(int Port) {
  FListenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FListenFd < 0) return false;
  const int On = 1;
  // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
  setsockopt(FListenFd, SOL_SOCKET, SO_REUSEADDR, &On, sizeof On);
  const sockaddr_in Address = LoopbackAddress(Port);
  if (bind(FListenFd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 ||
      listen(FListenFd, 4) != 0) {
    close(FListenFd);
    FListenFd = -1;
    return false;
  }
  return true;
}

void FixedPortPeer::ServeOnce(std::string Response) {
  FThread = std::thread([this, Response = std::move(Response)] { Serve(Response); });
}

std::string FixedPortPeer::Request() {
  if (FThread.joinable()) FThread.join();
  return FRequest;
}

void FixedPortPeer::Serve(std::string Response) {
  const auto Deadline = std::chrono::steady_clock::now() + kServeLimit;
  if (!WaitReadable(FListenFd, FStop, Deadline)) return;
  const int Fd = accept(FListenFd, nullptr, nullptr);
  if (Fd < 0) return;
  char Buffer[4096];
  // The head may arrive in pieces, so the search runs over all that has been gathered.
  while (FRequest.find("\r\n\r\n") == std::string::npos && WaitReadable(Fd, FStop, Deadline)) {
    const ssize_t Got = recv(Fd, Buffer, sizeof Buffer, 0);
    if (Got <= 0) break;
    FRequest.append(Buffer, static_cast<size_t>(Got));
  }
  // MSG_NOSIGNAL turns a client that has gone into an error instead of a SIGPIPE that would end
  // the test program.
  send(Fd, Response.data(), Response.size(), MSG_NOSIGNAL);
  close(Fd);
}

bool IsLoopbackPortRefused(int Port) {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const sockaddr_in Address = LoopbackAddress(Port);
  // errno is read before close, which could change it.
  const bool Refused =
      connect(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address) != 0 &&
      errno == ECONNREFUSED;
  close(Fd);
  return Refused;
}

}  // namespace pxtest
