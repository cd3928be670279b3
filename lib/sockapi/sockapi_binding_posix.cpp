// The POSIX part of the socket binding: the C library's socket calls,
// bound by name from the library DLLStackName names, behind adapters that
// give them the Windows socket calling conventions (32-bit handles,
// SOCKET_ERROR, a per-thread error code in the 10000+ numbering); the
// Windows-only entry points provided by the binding itself; select over
// poll; and the handle's blocking mode and the SIGPIPE guard.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <vector>

#include "osutil_system.h"
#include "pxnet/osutil.h"
#include "sockapi_binding.h"
#include "sockapi_binding_posix_resume.h"

namespace pxnet {

std::string DLLStackName = "libc.so.6";
// The C library has the address-info calls; no supplement is needed.
std::string DLLWship6;

// The C library's entry points behind the procedure variables. Each row:
// the variable, the library's symbol, that symbol's own type, and the
// binding's adapter that gives it the Windows calling conventions, or
// nullptr where the variable takes the symbol unchanged.
#define PXNET_POSIX_SOCKET_SYMBOLS(X)                                                       \
  X(closesocket, close, int (*)(int), AdCloseSocket)                                        \
  X(ioctlsocket, ioctl, int (*)(int, unsigned long, ...), AdIoctlSocket)                    \
  X(ssAccept, accept, int (*)(int, sockaddr*, socklen_t*), AdAccept)                        \
  X(ssBind, bind, int (*)(int, const sockaddr*, socklen_t), AdBind)                         \
  X(ssConnect, connect, int (*)(int, const sockaddr*, socklen_t), AdConnect)                \
  X(ssGetPeerName, getpeername, int (*)(int, sockaddr*, socklen_t*), AdGetPeerName)         \
  X(ssGetSockName, getsockname, int (*)(int, sockaddr*, socklen_t*), AdGetSockName)         \
  X(getsockopt, getsockopt, int (*)(int, int, int, void*, socklen_t*), AdGetSockOpt)        \
  X(htonl, htonl, uint32_t (*)(uint32_t), nullptr)                                          \
  X(htons, htons, uint16_t (*)(uint16_t), nullptr)                                          \
  X(inet_addr, inet_addr, in_addr_t (*)(const char*), nullptr)                              \
  X(inet_ntoa, inet_ntoa, char* (*)(in_addr), nullptr)                                      \
  X(listen, listen, int (*)(int, int), AdListen)                                            \
  X(ntohl, ntohl, uint32_t (*)(uint32_t), nullptr)                                          \
  X(ntohs, ntohs, uint16_t (*)(uint16_t), nullptr)                                          \
  X(ssRecv, recv, ssize_t (*)(int, void*, size_t, int), AdRecv)                             \
  X(ssRecvFrom, recvfrom, ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*),      \
    AdRecvFrom)                                                                             \
  X(select, poll, int (*)(pollfd*, nfds_t, int), AdSelect)                                  \
  X(ssSend, send, ssize_t (*)(int, const void*, size_t, int), AdSend)                       \
  X(ssSendTo, sendto, ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t), \
    AdSendTo)                                                                               \
  X(setsockopt, setsockopt, int (*)(int, int, int, const void*, socklen_t), AdSetSockOpt)   \
  X(shutdown, shutdown, int (*)(int, int), AdShutdown)                                      \
  X(socket, socket, int (*)(int, int, int), AdSocket)                                       \
  X(gethostbyaddr, gethostbyaddr, hostent* (*)(const void*, socklen_t, int), AdGetHostByAddr) \
  X(gethostbyname, gethostbyname, hostent* (*)(const char*), AdGetHostByName)               \
  X(getprotobyname, getprotobyname, protoent* (*)(const char*), nullptr)                    \
  X(getprotobynumber, getprotobynumber, protoent* (*)(int), nullptr)                        \
  X(getservbyname, getservbyname, servent* (*)(const char*, const char*), nullptr)          \
  X(getservbyport, getservbyport, servent* (*)(int, const char*), nullptr)                  \
  X(ssGetHostName, gethostname, int (*)(char*, size_t), AdGetHostName)

#define PXNET_POSIX_ADDRESS_INFO_SYMBOLS(X)                                                 \
  X(getaddrinfo, getaddrinfo, int (*)(const char*, const char*, const addrinfo*, addrinfo**), \
    AdGetAddrInfo)                                                                          \
  X(freeaddrinfo, freeaddrinfo, void (*)(addrinfo*), nullptr)                               \
  X(getnameinfo, getnameinfo,                                                               \
    int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int), AdGetNameInfo)

namespace {

// The error code WSAGetLastError reports; recorded by the adapter that
// failed, so later calls that touch errno cannot change it.
thread_local int tLastError = 0;

void FailWith(int Code) { WSASetLastError(Code); }
void FailFromErrno() { FailWith(ErrnoToWSA(errno)); }

int Checked(long Result) {
  if (Result < 0) {
    FailFromErrno();
    return SOCKET_ERROR;
  }
  return static_cast<int>(Result);
}

// INVALID_SOCKET becomes -1 and fails with EBADF in the system call.
int ToFd(TSocket S) { return static_cast<int>(S); }
TSocket ToSocket(int Fd) { return Fd < 0 ? INVALID_SOCKET : static_cast<TSocket>(Fd); }

// The entry points exactly as the loaded library exports them.
struct TRawApi {
#define PXNET_RAW_ENTRY(Var, Symbol, SymbolType, Adapter) std::type_identity_t<SymbolType> Symbol;
  PXNET_POSIX_SOCKET_SYMBOLS(PXNET_RAW_ENTRY)
  PXNET_POSIX_ADDRESS_INFO_SYMBOLS(PXNET_RAW_ENTRY)
#undef PXNET_RAW_ENTRY
};
TRawApi Raw{};

template <typename F>
void LookUp(F& Slot, void* Handle, const char* Name) {
  Slot = reinterpret_cast<F>(SharedLibrarySymbol(Handle, Name));
}

// What the resumption of interrupted calls waits and asks with.
TResumeCalls ResumeCalls() { return TResumeCalls{Raw.poll, Raw.getsockopt}; }

// Adapters ------------------------------------------------------------

int AdWSAIoctl(TSocket, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*, void*, void*) {
  // The Windows control codes have no counterpart here.
  FailWith(WSAEOPNOTSUPP);
  return SOCKET_ERROR;
}

int AdWSAFDIsSet(TSocket S, TFDSet* Set) { return Set != nullptr && FD_ISSET(S, *Set) ? 1 : 0; }

int AdCloseSocket(TSocket S) {
  const int R = Raw.close(ToFd(S));
  // Linux releases the descriptor even when close is interrupted.
  if (R < 0 && errno == EINTR) return 0;
  return Checked(R);
}

int AdIoctlSocket(TSocket S, uint32_t Cmd, uint32_t* Arg) {
  if (Arg == nullptr) {
    FailWith(WSAEFAULT);
    return SOCKET_ERROR;
  }
  int Value = static_cast<int>(*Arg);
  switch (Cmd) {
    case FIONREAD:
    case FIONBIO:
      break;
    default:
      FailWith(WSAEINVAL);
      return SOCKET_ERROR;
  }
  if (Raw.ioctl(ToFd(S), Cmd, &Value) < 0) {
    FailFromErrno();
    return SOCKET_ERROR;
  }
  if (Cmd == FIONREAD) *Arg = static_cast<uint32_t>(Value);
  return 0;
}

int AdWSAGetLastError() { return tLastError; }

int AdWSAStartup(uint16_t, TWSAData* WSData) {
  if (WSData == nullptr) return WSAEFAULT;
  *WSData = TWSAData{};
  WSData->wVersion = WinsockLevel;
  WSData->wHighVersion = WinsockLevel;
  std::strncpy(WSData->szDescription, "POSIX sockets", sizeof(WSData->szDescription) - 1);
  std::strncpy(WSData->szSystemStatus, "Running", sizeof(WSData->szSystemStatus) - 1);
  WSData->iMaxSockets = 0xFFFF;
  WSData->iMaxUdpDg = 0xFFFF;
  return 0;
}

int AdWSACleanup() { return 0; }

TSocket AdAccept(TSocket S, sockaddr* Addr, socklen_t* AddrLen) {
  const auto Call = [&] { return Raw.accept(ToFd(S), Addr, AddrLen); };
  const int Fd =
      static_cast<int>(ResumeInterrupted(ResumeCalls(), ToFd(S), POLLIN, SO_RCVTIMEO, 0, Call));
  if (Fd < 0) FailFromErrno();
  return ToSocket(Fd);
}

int AdBind(TSocket S, const sockaddr* Addr, socklen_t Len) {
  return Checked(Raw.bind(ToFd(S), Addr, Len));
}

int AdConnect(TSocket S, const sockaddr* Addr, socklen_t Len) {
  const int64_t StartMs = MonotonicMs();
  const int R = Raw.connect(ToFd(S), Addr, Len);
  // The connect goes on by itself after a signal; its outcome is waited for.
  if (R < 0 && errno == EINTR)
    return Checked(InterruptedConnectOutcome(ResumeCalls(), ToFd(S), StartMs));
  return Checked(R);
}

int AdGetPeerName(TSocket S, sockaddr* Name, socklen_t* Len) {
  return Checked(Raw.getpeername(ToFd(S), Name, Len));
}

int AdGetSockName(TSocket S, sockaddr* Name, socklen_t* Len) {
  return Checked(Raw.getsockname(ToFd(S), Name, Len));
}

int AdGetSockOpt(TSocket S, int Level, int Name, void* Val, socklen_t* Len) {
  return Checked(Raw.getsockopt(ToFd(S), Level, Name, Val, Len));
}

int AdSetSockOpt(TSocket S, int Level, int Name, const void* Val, socklen_t Len) {
  return Checked(Raw.setsockopt(ToFd(S), Level, Name, Val, Len));
}

int AdListen(TSocket S, int Backlog) { return Checked(Raw.listen(ToFd(S), Backlog)); }

int AdShutdown(TSocket S, int How) { return Checked(Raw.shutdown(ToFd(S), How)); }

bool LengthValid(int Len) {
  if (Len >= 0) return true;
  FailWith(WSAEINVAL);
  return false;
}

// Receives and sends are made again when a signal interrupts them.
template <typename TCall>
int Received(TSocket S, int Flags, TCall&& Call) {
  return Checked(ResumeInterrupted(ResumeCalls(), ToFd(S), POLLIN, SO_RCVTIMEO, Flags, Call));
}

template <typename TCall>
int Sent(TSocket S, int Flags, TCall&& Call) {
  return Checked(ResumeInterrupted(ResumeCalls(), ToFd(S), POLLOUT, SO_SNDTIMEO, Flags, Call));
}

int AdRecv(TSocket S, void* Buf, int Len, int Flags) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Received(S, Flags,
                  [&] { return Raw.recv(ToFd(S), Buf, static_cast<size_t>(Len), Flags); });
}

int AdRecvFrom(TSocket S, void* Buf, int Len, int Flags, sockaddr* From, socklen_t* FromLen) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Received(S, Flags, [&] {
    return Raw.recvfrom(ToFd(S), Buf, static_cast<size_t>(Len), Flags, From, FromLen);
  });
}

// A peer that has gone away is an error code, never SIGPIPE.
int AdSend(TSocket S, const void* Buf, int Len, int Flags) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Sent(S, Flags, [&] {
    return Raw.send(ToFd(S), Buf, static_cast<size_t>(Len), Flags | MSG_NOSIGNAL);
  });
}

int AdSendTo(TSocket S, const void* Buf, int Len, int Flags, const sockaddr* To, socklen_t ToLen) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Sent(S, Flags, [&] {
    return Raw.sendto(ToFd(S), Buf, static_cast<size_t>(Len), Flags | MSG_NOSIGNAL, To, ToLen);
  });
}

TSocket AdSocket(int Af, int Type, int Protocol) {
  const int Fd = Raw.socket(Af, Type, Protocol);
  if (Fd < 0) FailFromErrno();
  return ToSocket(Fd);
}

hostent* CheckedHost(hostent* Host) {
  if (Host == nullptr) {
    const int Code = HErrnoToWSA(h_errno);
    FailWith(Code != 0 ? Code : WSAHOST_NOT_FOUND);
  }
  return Host;
}

hostent* AdGetHostByAddr(const void* Addr, socklen_t Len, int Type) {
  return CheckedHost(Raw.gethostbyaddr(Addr, Len, Type));
}

hostent* AdGetHostByName(const char* Name) { return CheckedHost(Raw.gethostbyname(Name)); }

int AdGetHostName(char* Name, int Len) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(Raw.gethostname(Name, static_cast<size_t>(Len)));
}

int CheckedEai(int Eai) {
  if (Eai == 0) return 0;
  const int Code = EaiToWSA(Eai);
  FailWith(Code);
  return Code;
}

int AdGetAddrInfo(const char* Node, const char* Service, const addrinfo* Hints, addrinfo** Res) {
  return CheckedEai(Raw.getaddrinfo(Node, Service, Hints, Res));
}

int AdGetNameInfo(const sockaddr* Addr, socklen_t AddrLen, char* Host, socklen_t HostLen,
                  char* Serv, socklen_t ServLen, int Flags) {
  return CheckedEai(Raw.getnameinfo(Addr, AddrLen, Host, HostLen, Serv, ServLen, Flags));
}

// select over poll ------------------------------------------------------

uint32_t SetCount(const TFDSet* Set) {
  return Set == nullptr ? 0 : std::min<uint32_t>(Set->fd_count, FD_SETSIZE_PX);
}

pollfd* FindPollFd(std::vector<pollfd>& Fds, int Fd) {
  for (pollfd& P : Fds)
    if (P.fd == Fd) return &P;
  return nullptr;
}

// One pollfd per handle, with the events of every set it is in; false
// when a set holds something that cannot be a descriptor.
bool AddSet(std::vector<pollfd>& Fds, const TFDSet* Set, short Events) {
  for (uint32_t I = 0; I < SetCount(Set); ++I) {
    const int Fd = ToFd(Set->fd_array[I]);
    if (Fd < 0) return false;
    pollfd* P = FindPollFd(Fds, Fd);
    if (P == nullptr) {
      Fds.push_back(pollfd{Fd, 0, 0});
      P = &Fds.back();
    }
    P->events = static_cast<short>(P->events | Events);
  }
  return true;
}

// Leaves in the set only its ready handles, each once; returns their number.
int KeepReady(std::vector<pollfd>& Fds, TFDSet* Set, short ReadyMask) {
  if (Set == nullptr) return 0;
  TFDSet Ready;
  for (uint32_t I = 0; I < SetCount(Set); ++I) {
    const TSocket S = Set->fd_array[I];
    const pollfd* P = FindPollFd(Fds, ToFd(S));
    if (P != nullptr && (P->revents & ReadyMask) != 0 && !FD_ISSET(S, Ready)) FD_SET(S, Ready);
  }
  *Set = Ready;
  return static_cast<int>(Ready.fd_count);
}

int AdSelect(int, TFDSet* ReadFds, TFDSet* WriteFds, TFDSet* ExceptFds, timeval* Timeout) {
  int64_t WaitMs = -1;
  if (Timeout != nullptr) {
    if (Timeout->tv_sec < 0 || Timeout->tv_usec < 0) {
      FailWith(WSAEINVAL);
      return SOCKET_ERROR;
    }
    // Round microseconds up so that a short wait does not become a poll.
    WaitMs = static_cast<int64_t>(Timeout->tv_sec) * 1000 + (Timeout->tv_usec + 999) / 1000;
    WaitMs = std::min<int64_t>(WaitMs, INT_MAX);
  }
  // Kept per thread: a wait is made for nearly every read, and a fresh
  // list would cost an allocation each time.
  thread_local std::vector<pollfd> Fds;
  Fds.clear();
  Fds.reserve(SetCount(ReadFds) + SetCount(WriteFds) + SetCount(ExceptFds));
  if (!AddSet(Fds, ReadFds, POLLIN | POLLRDHUP) || !AddSet(Fds, WriteFds, POLLOUT) ||
      !AddSet(Fds, ExceptFds, POLLPRI)) {
    FailWith(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  const int64_t Deadline = MonotonicMs() + WaitMs;
  int64_t Remaining = WaitMs;
  for (;;) {
    if (Raw.poll(Fds.data(), Fds.size(), static_cast<int>(Remaining)) >= 0) break;
    if (errno != EINTR) {
      FailFromErrno();
      return SOCKET_ERROR;
    }
    if (WaitMs >= 0) Remaining = std::max<int64_t>(Deadline - MonotonicMs(), 0);
  }
  for (const pollfd& P : Fds) {
    if ((P.revents & POLLNVAL) != 0) {
      FailWith(WSAENOTSOCK);
      return SOCKET_ERROR;
    }
  }
  // A peer that closed or failed counts as readable, as on Windows.
  return KeepReady(Fds, ReadFds, POLLIN | POLLHUP | POLLERR | POLLRDHUP) +
         KeepReady(Fds, WriteFds, POLLOUT | POLLHUP | POLLERR) +
         KeepReady(Fds, ExceptFds, POLLPRI | POLLERR);
}

// Binding -------------------------------------------------------------

// A row without an adapter takes the symbol as it is; every other row
// goes through its adapter, bound only when the symbol is there.
template <typename VarType>
void Expose(VarType& Variable, VarType RawEntry, std::nullptr_t) {
  Variable = RawEntry;
}

template <typename VarType, typename SymbolType>
void Expose(VarType& Variable, SymbolType RawEntry, VarType Adapter) {
  Variable = RawEntry != nullptr ? Adapter : nullptr;
}

#define PXNET_BIND_ENTRY(Var, Symbol, SymbolType, Adapter) \
  LookUp(Raw.Symbol, Library, #Symbol);                     \
  Expose(Var, Raw.Symbol, Adapter);

}  // namespace

void BindSocketEntryPoints(void* Library) {
  WSAIoctl = &AdWSAIoctl;
  __WSAFDIsSet = &AdWSAFDIsSet;
  PXNET_POSIX_SOCKET_SYMBOLS(PXNET_BIND_ENTRY)
  WSAGetLastError = &AdWSAGetLastError;
  WSAStartup = &AdWSAStartup;
  WSACleanup = &AdWSACleanup;
}

void BindAddressInfoEntryPoints(void* Library) { PXNET_POSIX_ADDRESS_INFO_SYMBOLS(PXNET_BIND_ENTRY) }

#undef PXNET_BIND_ENTRY

void WSASetLastError(int Code) { tLastError = Code; }

TRawConnect RawConnect() { return Raw.connect; }

int SocketErrorToWSA(int Code) { return ErrnoToWSA(Code); }

int RecvNoWait(TSocket s, void* Buf, int Len) { return Recv(s, Buf, Len, MSG_DONTWAIT); }

int SendNoWait(TSocket s, const void* Buf, int Len) { return Send(s, Buf, Len, MSG_DONTWAIT); }

// The system takes the time-outs as a timeval.
int SetTimeoutOption(TSocket s, int OptName, int Ms) {
  if (setsockopt == nullptr) return SOCKET_ERROR;
  const timeval Tv = MsToTimeval(Ms);
  return setsockopt(s, SOL_SOCKET, OptName, &Tv, sizeof(Tv));
}

bool HandleIsNonBlocking(int Handle) {
  const int Flags = ::fcntl(Handle, F_GETFL);
  return Flags >= 0 && (Flags & O_NONBLOCK) != 0;
}

bool SetHandleBlocking(int Handle, bool Blocking) {
  const int Flags = ::fcntl(Handle, F_GETFL);
  if (Flags < 0) return false;
  const int Wanted = Blocking ? Flags & ~O_NONBLOCK : Flags | O_NONBLOCK;
  return Wanted == Flags || ::fcntl(Handle, F_SETFL, Wanted) == 0;
}

// Blocks SIGPIPE for the guard's life unless it was blocked already; any
// SIGPIPE pending at the end was then raised inside and is consumed.
TSigPipeGuard::TSigPipeGuard() {
  sigemptyset(&FState.Pipe);
  sigaddset(&FState.Pipe, SIGPIPE);
  FState.Active = pthread_sigmask(SIG_BLOCK, &FState.Pipe, &FState.Old) == 0 &&
                  sigismember(&FState.Old, SIGPIPE) == 0;
}

TSigPipeGuard::~TSigPipeGuard() {
  if (!FState.Active) return;
  const int SavedErrno = errno;
  const timespec Zero{};
  while (sigtimedwait(&FState.Pipe, nullptr, &Zero) == SIGPIPE) {
  }
  pthread_sigmask(SIG_SETMASK, &FState.Old, nullptr);
  errno = SavedErrno;
}

}  // namespace pxnet
