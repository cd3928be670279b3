/*
 * Wraps the socket calls that differ between POSIX systems and Windows, so that the test helpers
 * can use int handles on both. On Windows a SOCKET is converted to int on the way out and back
 * before each call. OpenTcp is where Windows Sockets gets started, so there the first handle has
 * to come from it or from BindLoopback. Failures show only in return values while the reason stays
 * in the system's error state, so ask WouldBlock or LastErrorText before making another call.
 */
#include "test_sockets.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace pxtest::sock {

namespace {

#if defined(_WIN32)
void Start() {
  // The function-local static runs WSAStartup once, even when several threads open their first
  // socket together.
  static const bool Started = [] {
    WSADATA Data;
    return WSAStartup(MAKEWORD(2, 2), &Data) == 0;
  }();
  (void)Started;
}
// SOCKET is unsigned, so the invalid value is mapped by name; the callers' Fd < 0 tests depend on
// it.
int AsInt(SOCKET S) { return S == INVALID_SOCKET ? -1 : static_cast<int>(S); }
SOCKET AsSocket(int Fd) { return Fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(Fd); }
#else
void Start() {}
int AsSocket(int Fd) { return Fd; }
#endif

}  // namespace

sockaddr_in Loopback4(int Port) {
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  A.sin_port = htons(static_cast<uint16_t>(Port));
  return A;
}

int OpenTcp(int Family) {
  Start();
#if defined(_WIN32)
  return AsInt(::socket(Family, SOCK_STREAM, 0));
#else
  // Setting close-on-exec in the socket call itself leaves no moment in which another thread's
  // fork and exec could inherit the handle.
  return ::socket(Family, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

int BindLoopback(int Family, int& Port, bool ReuseAddress) {
  const int Fd = OpenTcp(Family);
  if (Fd < 0) return -1;
#if !defined(_WIN32)
  const int One = 1;
  // The option has to be set before bind, which is where the address conflict is judged.
  if (ReuseAddress) ::setsockopt(Fd, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
#else
  (void)ReuseAddress;
#endif
  // Zeroed storage leaves the port at 0 for either family, which asks the system to choose a free
  // one.
  sockaddr_storage Addr{};
  socklen_t Len = 0;
  if (Family == AF_INET6) {
    auto* A6 = reinterpret_cast<sockaddr_in6*>(&Addr);
    A6->sin6_family = AF_INET6;
    A6->sin6_addr = in6addr_loopback;
    Len = sizeof(sockaddr_in6);
  } else {
    auto* A4 = reinterpret_cast<sockaddr_in*>(&Addr);
    A4->sin_family = AF_INET;
    A4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Len = sizeof(sockaddr_in);
  }
  // getsockname overwrites Addr with the bound address, the only place where the chosen port can
  // be read.
  if (::bind(AsSocket(Fd), reinterpret_cast<sockaddr*>(&Addr), Len) != 0 ||
      ::getsockname(AsSocket(Fd), reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
    Close(Fd);
    return -1;
  }
  Port = Family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&Addr)->sin6_port)
                            : ntohs(reinterpret_cast<sockaddr_in*>(&Addr)->sin_port);
  return Fd;
}

int BindLocal(const std::string& Path, bool Abstract) {
#if defined(_WIN32)
  (void)Path;
  (void)Abstract;
  return -1;
#else
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  // The extra byte is the ending NUL of a path or the leading NUL of an abstract name.
  if (Path.size() + 1 > sizeof(Addr.sun_path)) return -1;
  // An abstract name follows a NUL byte and ends where its length says.
  Path.copy(Addr.sun_path + (Abstract ? 1 : 0), Path.size());
  // For "ab" both forms count three name bytes: 'a', 'b', NUL for a path and NUL, 'a', 'b' for an
  // abstract name. Passing the full structure size would make the trailing zeros part of an
  // abstract name.
  const auto Len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + Path.size());
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd >= 0 && ::bind(Fd, reinterpret_cast<sockaddr*>(&Addr), Len) != 0) {
    Close(Fd);
    return -1;
  }
  return Fd;
#endif
}

int AcceptNonBlocking(int Listener) {
#if defined(_WIN32)
  const int Fd = AsInt(::accept(AsSocket(Listener), nullptr, nullptr));
  if (Fd >= 0) SetNonBlocking(Fd);
  return Fd;
#else
  // The flags apply to the accepted socket only. The listener must itself be non-blocking, or
  // polled first, for a call with nothing waiting to return at once.
  return ::accept4(Listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
#endif
}

void SetNonBlocking(int Fd) {
#if defined(_WIN32)
  u_long On = 1;
  ::ioctlsocket(AsSocket(Fd), FIONBIO, &On);
#else
  ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL, 0) | O_NONBLOCK);
#endif
}

int PollOne(int Fd, short Events, int Ms) {
#if defined(_WIN32)
  WSAPOLLFD P{AsSocket(Fd), Events, 0};
  return ::WSAPoll(&P, 1, Ms);
#else
  pollfd P{Fd, Events, 0};
  // The result is also above 0 for an error or hang-up, so the caller learns of those from its
  // next send or receive.
  return ::poll(&P, 1, Ms);
#endif
}

long SendSome(int Fd, const char* Data, size_t Len) {
#if defined(_WIN32)
  return ::send(AsSocket(Fd), Data, static_cast<int>(Len), 0);
#else
  return ::send(Fd, Data, Len, MSG_NOSIGNAL);
#endif
}

long RecvSome(int Fd, char* Buffer, size_t Len) {
#if defined(_WIN32)
  return ::recv(AsSocket(Fd), Buffer, static_cast<int>(Len), 0);
#else
  // A result of 0 for a non-empty buffer means that the peer has ended its sending side.
  return ::recv(Fd, Buffer, Len, 0);
#endif
}

bool WouldBlock() {
#if defined(_WIN32)
  const int Code = ::WSAGetLastError();
  return Code == WSAEWOULDBLOCK || Code == WSAEINTR;
#else
  return errno == EAGAIN || errno == EINTR;
#endif
}

std::string LastErrorText() {
#if defined(_WIN32)
  return "Windows socket error " + std::to_string(::WSAGetLastError());
#else
  return std::strerror(errno);
#endif
}

void ShutdownSend(int Fd) {
#if defined(_WIN32)
  ::shutdown(AsSocket(Fd), SD_SEND);
#else
  ::shutdown(Fd, SHUT_WR);
#endif
}

void SetResetOnClose(int Fd) {
  // Lingering switched on with a time of zero makes the later Close drop unsent data and send a
  // reset; nothing happens on the connection before that.
  const linger L{1, 0};
  ::setsockopt(AsSocket(Fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&L), sizeof L);
}

void Close(int Fd) {
  if (Fd < 0) return;
#if defined(_WIN32)
  ::closesocket(AsSocket(Fd));
#else
  ::close(Fd);
#endif
}

}  // namespace pxtest::sock
