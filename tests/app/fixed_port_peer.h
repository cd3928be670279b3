// A one-connection HTTP peer on a chosen loopback port. The scripted peer
// always takes a free port; the empty-address case needs port 80.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace pxtest {

class FixedPortPeer {
 public:
  FixedPortPeer() = default;
  ~FixedPortPeer();
  FixedPortPeer(const FixedPortPeer&) = delete;
  FixedPortPeer& operator=(const FixedPortPeer&) = delete;

  // Binds and listens on 127.0.0.1:Port; false when that is not possible
  // here (port in use, or not permitted for this user).
  bool Listen(int Port);
  // In the background: accepts one connection, reads the request head,
  // sends Response and closes. Every wait is bounded.
  void ServeOnce(std::string Response);
  // The request head received; call after the client has finished.
  std::string Request();

 private:
  void Serve(std::string Response);
  int FListenFd = -1;
  std::atomic<bool> FStop{false};
  std::string FRequest;
  std::thread FThread;
};

// True when a connection to 127.0.0.1:Port is refused, so nothing listens.
bool IsLoopbackPortRefused(int Port);

}  // namespace pxtest
