#include "full_backlog_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pxtest {

FullBacklogListener::FullBacklogListener() {
  FListen = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof(A);
  if (::bind(FListen, reinterpret_cast<sockaddr*>(&A), Len) != 0 || ::listen(FListen, 0) != 0 ||
      ::getsockname(FListen, reinterpret_cast<sockaddr*>(&A), &Len) != 0)
    return;
  Port = ntohs(A.sin_port);
  // Connects until one does not complete within a while: the queue is
  // then full.
  for (int i = 0; i < 8 && !Full; ++i) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    FFillers.push_back(Fd);
    ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof(A));
    pollfd P{Fd, POLLOUT, 0};
    Full = ::poll(&P, 1, 300) == 0;
  }
}

FullBacklogListener::~FullBacklogListener() {
  for (int Fd : FFillers) ::close(Fd);
  if (FListen >= 0) ::close(FListen);
}

}  // namespace pxtest
