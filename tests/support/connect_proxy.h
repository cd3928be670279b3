// A small HTTP proxy on 127.0.0.1 that grants CONNECT tunnels to ports on
// 127.0.0.1 and relays the bytes both ways. Connections are served one
// after the other; each request head is recorded. Any other request, or
// another target host, is answered "403 Forbidden". The destructor stops
// it within a fraction of a second.
//
//   pxtest::ConnectProxy Proxy;
//   ... point a client's HTTP proxy at 127.0.0.1:Proxy.Port() ...
//   EXPECT_THAT(Proxy.Requests(), ElementsAre(StartsWith("CONNECT localhost:")));
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pxtest {

class ConnectProxy {
 public:
  ConnectProxy();  // throws std::runtime_error when it cannot listen
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int Port() const { return FPort; }
  // The head (request line and header lines) of every request so far.
  std::vector<std::string> Requests() const;

 private:
  void Serve();
  void Handle(int Client);
  // The target port of "CONNECT host:port ..." when host is on loopback,
  // else 0.
  static int LoopbackTarget(const std::string& Head);
  void Relay(int Client, int Target);

  int FListenFd = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  mutable std::mutex FLock;
  std::vector<std::string> FRequests;
  std::thread FThread;
};

}  // namespace pxtest
