/*
 * Fills a listener's accept queue with its own unaccepted connections, then can drain it later
 * from a thread. The constructor stops at the first connect that stays pending. FAccepted belongs
 * to the acceptor thread until the destructor has joined it.
 */
#include "full_backlog_listener.h"

#include <chrono>

#include "test_sockets.h"

namespace pxtest {

FullBacklogListener::FullBacklogListener() {
  FListen = sock::BindLoopback(AF_INET, Port);
  if (FListen < 0 || ::listen(FListen, 0) != 0) return;
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(static_cast<uint16_t>(Port));
  // Connects until one does not complete within a while: the queue is
  // then full.
  for (int i = 0; i < 8 && !Full; ++i) {
    const int Fd = sock::OpenTcp(AF_INET);
    FFillers.push_back(Fd);
    sock::SetNonBlocking(Fd);
    ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    // A poll that times out after 300 ms means the handshake is still pending. At most eight
    // connects are tried, so Full may stay false.
    Full = sock::PollOne(Fd, POLLOUT, 300) == 0;
  }
}

FullBacklogListener::~FullBacklogListener() {
  FStop = true;
  if (FAcceptor.joinable()) FAcceptor.join();
  for (int Fd : FAccepted) sock::Close(Fd);
  for (int Fd : FFillers) sock::Close(Fd);
  sock::Close(FListen);
}

void FullBacklogListener::AcceptFrom(int DelayMs) {
  // Only the first call on a working listener starts a thread; later ones change nothing.
  if (FListen < 0 || FAcceptor.joinable()) return;
  FAcceptor = std::thread([this, DelayMs] {
    const auto Start = std::chrono::steady_clock::now();
    // Sleeping in 10 ms slices lets the destructor end a long delay early.
    while (!FStop && std::chrono::steady_clock::now() - Start < std::chrono::milliseconds(DelayMs))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    while (!FStop) {
      if (sock::PollOne(FListen, POLLIN, 20) <= 0) continue;
      const int Fd = sock::AcceptNonBlocking(FListen);
      if (Fd >= 0) FAccepted.push_back(Fd);
    }
  });
}

}  // namespace pxtest
