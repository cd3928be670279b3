// The POSIX binding's local (Unix domain) sockets: the address of a path
// or an abstract name, and a connect within a limit. A local connect
// completes at once unless the listener's backlog is full; the system
// bounds the wait for room there by the send time-out option, which
// carries the limit for the length of the call.
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pxnet/osutil.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// The address of Path, or the code that refuses it. A file's path ends
// with a NUL; an abstract name is all the bytes after a leading one.
int LocalAddress(const std::string& Path, bool Abstract, sockaddr_un& Addr, socklen_t& Len) {
  Addr = sockaddr_un{};
  Addr.sun_family = AF_UNIX;
  if (Path.size() > LocalPathRoom()) return WSAENAMETOOLONG;
  if (!Abstract && Path.find('\0') != std::string::npos) return WSAEINVAL;
  std::memcpy(Addr.sun_path + (Abstract ? 1 : 0), Path.data(), Path.size());
  Len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Path.size());
  return 0;
}

int LocalConnectFailure(int Errno, const std::string& Path, bool Abstract) {
  switch (Errno) {
    case ENOENT:
    case ENOTDIR:
      return WSAEADDRNOTAVAIL;
    // The backlog stayed full for the whole limit.
    case EAGAIN:
      return WSAETIMEDOUT;
    // A socket of another kind (datagrams).
    case EPROTOTYPE:
      return WSAENOTSOCK;
    case ECONNREFUSED: {
      // A file that is no socket is refused as one nobody listens on.
      struct stat Info {};
      if (!Abstract && ::stat(Path.c_str(), &Info) == 0 && !S_ISSOCK(Info.st_mode)) return WSAENOTSOCK;
      return WSAECONNREFUSED;
    }
    default:
      return ErrnoToWSA(Errno);
  }
}

// While alive, calls on the handle wait, and its send time-out option is
// free to carry a limit; the mode and the option are put back after.
class TWaitingConnect {
 public:
  explicit TWaitingConnect(TSocket S) : FSocket(S), FWasNonBlocking(HandleIsNonBlocking(Fd())) {
    if (FWasNonBlocking) SetHandleBlocking(Fd(), true);
    socklen_t Len = sizeof(FSaved);
    FSavedKnown = pxnet::getsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &FSaved, &Len) == 0;
  }
  ~TWaitingConnect() {
    if (FSavedKnown && FLimited) pxnet::setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &FSaved, sizeof(FSaved));
    if (FWasNonBlocking) SetHandleBlocking(Fd(), false);
  }
  TWaitingConnect(const TWaitingConnect&) = delete;
  TWaitingConnect& operator=(const TWaitingConnect&) = delete;

  // The next call waits at most Ms; 0 would be no limit at all.
  void Limit(int64_t Ms) {
    FLimited = true;
    SetTimeoutOption(FSocket, SO_SNDTIMEO, static_cast<int>(std::clamp<int64_t>(Ms, 1, INT32_MAX)));
  }
  int Fd() const { return static_cast<int>(FSocket); }

 private:
  TSocket FSocket;
  bool FWasNonBlocking;
  bool FSavedKnown = false;
  bool FLimited = false;
  timeval FSaved{};
};

// 0 when connected within LimitMs (-1: no limit), else the connect's
// errno (ETIMEDOUT: the limit ran out between a signal and another try).
int ConnectBounded(TSocket S, TRawConnect Connect, const sockaddr_un& Addr, socklen_t Len,
                   int LimitMs) {
  TWaitingConnect Wait(S);
  const int64_t End = LimitMs >= 0 ? MonotonicMs() + LimitMs : -1;
  for (bool First = true;; First = false) {
    if (End >= 0) {
      const int64_t Left = End - MonotonicMs();
      if (Left <= 0 && !First) return ETIMEDOUT;
      Wait.Limit(Left);
    }
    if (Connect(Wait.Fd(), reinterpret_cast<const sockaddr*>(&Addr), Len) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

size_t LocalPathRoom() { return sizeof(sockaddr_un::sun_path) - 1; }

TSocket LocalSocket(int Type) {
  if (pxnet::socket == nullptr) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  return pxnet::socket(AF_UNIX, Type, 0);
}

int ConnectLocal(TSocket s, const std::string& Path, bool Abstract, int LimitMs) {
  sockaddr_un Addr{};
  socklen_t Len = 0;
  int Code = LocalAddress(Path, Abstract, Addr, Len);
  const TRawConnect Connect = RawConnect();
  if (Code == 0 && Connect == nullptr) Code = WSANOTINITIALISED;
  if (Code == 0) {
    const int Errno = ConnectBounded(s, Connect, Addr, Len, LimitMs);
    if (Errno != 0) Code = LocalConnectFailure(Errno, Path, Abstract);
  }
  if (Code == 0) return 0;
  WSASetLastError(Code);
  return SOCKET_ERROR;
}

}  // namespace pxnet
