#include "full_backlog_listener.h"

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
    Full = sock::PollOne(Fd, POLLOUT, 300) == 0;
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int Fd : FFillers) sock::Close(Fd);
  sock::Close(FListen);
}

}  // namespace pxtest
