// The run-time binding of the system's socket library: loading and
// unloading, the adapters that give each POSIX entry point the Windows
// socket calling conventions (32-bit handles, SOCKET_ERROR, a per-thread
// error code in the 10000+ numbering), the descriptor sets and the
// wrappers that take the address record.
#include "pxnet/sockapi.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <vector>

namespace pxnet {

std::string DLLStackName = "libc.so.6";
std::string DLLWship6;

std::recursive_mutex SockApiCS;
int SockApiCount = 0;
void* LibHandle = nullptr;
void* LibWship6Handle = nullptr;
bool SockEnhancedApi = false;
bool SockWship6Api = false;
in6_addr in6addr_any = {};
in6_addr in6addr_loopback = {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};

int (*WSAIoctl)(TSocket, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*, void*,
                void*) = nullptr;
int (*__WSAFDIsSet)(TSocket, TFDSet*) = nullptr;
int (*closesocket)(TSocket) = nullptr;
int (*ioctlsocket)(TSocket, uint32_t, uint32_t*) = nullptr;
int (*WSAGetLastError)() = nullptr;
int (*WSAStartup)(uint16_t, TWSAData*) = nullptr;
int (*WSACleanup)() = nullptr;
TSocket (*ssAccept)(TSocket, sockaddr*, socklen_t*) = nullptr;
int (*ssBind)(TSocket, const sockaddr*, socklen_t) = nullptr;
int (*ssConnect)(TSocket, const sockaddr*, socklen_t) = nullptr;
int (*ssGetPeerName)(TSocket, sockaddr*, socklen_t*) = nullptr;
int (*ssGetSockName)(TSocket, sockaddr*, socklen_t*) = nullptr;
int (*getsockopt)(TSocket, int, int, void*, socklen_t*) = nullptr;
uint32_t (*htonl)(uint32_t) = nullptr;
uint16_t (*htons)(uint16_t) = nullptr;
in_addr_t (*inet_addr)(const char*) = nullptr;
char* (*inet_ntoa)(in_addr) = nullptr;
int (*listen)(TSocket, int) = nullptr;
uint32_t (*ntohl)(uint32_t) = nullptr;
uint16_t (*ntohs)(uint16_t) = nullptr;
int (*ssRecv)(TSocket, void*, int, int) = nullptr;
int (*ssRecvFrom)(TSocket, void*, int, int, sockaddr*, socklen_t*) = nullptr;
int (*select)(int, TFDSet*, TFDSet*, TFDSet*, timeval*) = nullptr;
int (*ssSend)(TSocket, const void*, int, int) = nullptr;
int (*ssSendTo)(TSocket, const void*, int, int, const sockaddr*, socklen_t) = nullptr;
int (*setsockopt)(TSocket, int, int, const void*, socklen_t) = nullptr;
int (*shutdown)(TSocket, int) = nullptr;
TSocket (*socket)(int, int, int) = nullptr;
hostent* (*gethostbyaddr)(const void*, socklen_t, int) = nullptr;
hostent* (*gethostbyname)(const char*) = nullptr;
protoent* (*getprotobyname)(const char*) = nullptr;
protoent* (*getprotobynumber)(int) = nullptr;
servent* (*getservbyname)(const char*, const char*) = nullptr;
servent* (*getservbyport)(int, const char*) = nullptr;
int (*ssGetHostName)(char*, size_t) = nullptr;
int (*getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**) = nullptr;
void (*freeaddrinfo)(addrinfo*) = nullptr;
int (*getnameinfo)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t,
                   int) = nullptr;

int ErrnoToWSA(int Errno) {
  switch (Errno) {
    case 0: return 0;
    case EINTR: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES: return WSAEACCES;
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same number
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED: return WSAECONNREFUSED;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    // No counterpart: the number is kept, so the error text shows it.
    default: return Errno;
  }
}

int EaiToWSA(int Eai) {
  switch (Eai) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_OVERFLOW: return WSAEFAULT;
    case EAI_SYSTEM: {
      // A failure must never read as success, even if errno was not set.
      const int Code = ErrnoToWSA(errno);
      return Code != 0 ? Code : WSANO_RECOVERY;
    }
    default: return WSANO_RECOVERY;
  }
}

int HErrnoToWSA(int HErrno) {
  switch (HErrno) {
    case 0: return 0;
    case HOST_NOT_FOUND: return WSAHOST_NOT_FOUND;
    case TRY_AGAIN: return WSATRY_AGAIN;
    case NO_RECOVERY: return WSANO_RECOVERY;
    case NO_DATA: return WSANO_DATA;
    case NETDB_INTERNAL: {
      const int Code = ErrnoToWSA(errno);
      return Code != 0 ? Code : WSANO_RECOVERY;
    }
    default: return WSANO_RECOVERY;
  }
}

namespace {

// The error code WSAGetLastError reports; recorded by the adapter that
// failed, so later calls that touch errno cannot change it.
thread_local int tLastError = 0;

void FailWith(int Code) { tLastError = Code; }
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
  int (*accept)(int, sockaddr*, socklen_t*);
  int (*bind)(int, const sockaddr*, socklen_t);
  int (*connect)(int, const sockaddr*, socklen_t);
  int (*getpeername)(int, sockaddr*, socklen_t*);
  int (*getsockname)(int, sockaddr*, socklen_t*);
  int (*getsockopt)(int, int, int, void*, socklen_t*);
  uint32_t (*htonl)(uint32_t);
  uint16_t (*htons)(uint16_t);
  in_addr_t (*inet_addr)(const char*);
  char* (*inet_ntoa)(in_addr);
  int (*listen)(int, int);
  uint32_t (*ntohl)(uint32_t);
  uint16_t (*ntohs)(uint16_t);
  ssize_t (*recv)(int, void*, size_t, int);
  ssize_t (*recvfrom)(int, void*, size_t, int, sockaddr*, socklen_t*);
  int (*poll)(pollfd*, nfds_t, int);
  ssize_t (*send)(int, const void*, size_t, int);
  ssize_t (*sendto)(int, const void*, size_t, int, const sockaddr*, socklen_t);
  int (*setsockopt)(int, int, int, const void*, socklen_t);
  int (*shutdown)(int, int);
  int (*socket)(int, int, int);
  hostent* (*gethostbyaddr)(const void*, socklen_t, int);
  hostent* (*gethostbyname)(const char*);
  protoent* (*getprotobyname)(const char*);
  protoent* (*getprotobynumber)(int);
  servent* (*getservbyname)(const char*, const char*);
  servent* (*getservbyport)(int, const char*);
  int (*gethostname)(char*, size_t);
  int (*getaddrinfo)(const char*, const char*, const addrinfo*, addrinfo**);
  void (*freeaddrinfo)(addrinfo*);
  int (*getnameinfo)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
  int (*close)(int);
  int (*ioctl)(int, unsigned long, ...);
};
TRawApi Raw{};

template <typename F>
void LookUp(F& Slot, void* Handle, const char* Name) {
  Slot = reinterpret_cast<F>(::dlsym(Handle, Name));
}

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
  const int Fd = Raw.accept(ToFd(S), Addr, AddrLen);
  if (Fd < 0) FailFromErrno();
  return ToSocket(Fd);
}

int AdBind(TSocket S, const sockaddr* Addr, socklen_t Len) {
  return Checked(Raw.bind(ToFd(S), Addr, Len));
}

int AdConnect(TSocket S, const sockaddr* Addr, socklen_t Len) {
  return Checked(Raw.connect(ToFd(S), Addr, Len));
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

int AdRecv(TSocket S, void* Buf, int Len, int Flags) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(Raw.recv(ToFd(S), Buf, static_cast<size_t>(Len), Flags));
}

int AdRecvFrom(TSocket S, void* Buf, int Len, int Flags, sockaddr* From, socklen_t* FromLen) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(Raw.recvfrom(ToFd(S), Buf, static_cast<size_t>(Len), Flags, From, FromLen));
}

// A peer that has gone away is an error code, never SIGPIPE.
int AdSend(TSocket S, const void* Buf, int Len, int Flags) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(Raw.send(ToFd(S), Buf, static_cast<size_t>(Len), Flags | MSG_NOSIGNAL));
}

int AdSendTo(TSocket S, const void* Buf, int Len, int Flags, const sockaddr* To, socklen_t ToLen) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(
      Raw.sendto(ToFd(S), Buf, static_cast<size_t>(Len), Flags | MSG_NOSIGNAL, To, ToLen));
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

int AdGetHostName(char* Name, size_t Len) { return Checked(Raw.gethostname(Name, Len)); }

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

int64_t MonotonicMs() {
  timespec Ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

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
  std::vector<pollfd> Fds;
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

template <typename Public, typename RawFn>
void Expose(Public& Variable, RawFn RawEntry, Public Adapter) {
  Variable = RawEntry != nullptr ? Adapter : nullptr;
}

void BindAddressInfo(void* Handle) {
  LookUp(Raw.getaddrinfo, Handle, "getaddrinfo");
  LookUp(Raw.freeaddrinfo, Handle, "freeaddrinfo");
  LookUp(Raw.getnameinfo, Handle, "getnameinfo");
  Expose(getaddrinfo, Raw.getaddrinfo, &AdGetAddrInfo);
  freeaddrinfo = Raw.freeaddrinfo;
  Expose(getnameinfo, Raw.getnameinfo, &AdGetNameInfo);
}

bool AddressInfoComplete() {
  return getaddrinfo != nullptr && freeaddrinfo != nullptr && getnameinfo != nullptr;
}

void BindEntryPoints(void* H) {
  LookUp(Raw.accept, H, "accept");
  LookUp(Raw.bind, H, "bind");
  LookUp(Raw.connect, H, "connect");
  LookUp(Raw.getpeername, H, "getpeername");
  LookUp(Raw.getsockname, H, "getsockname");
  LookUp(Raw.getsockopt, H, "getsockopt");
  LookUp(Raw.htonl, H, "htonl");
  LookUp(Raw.htons, H, "htons");
  LookUp(Raw.inet_addr, H, "inet_addr");
  LookUp(Raw.inet_ntoa, H, "inet_ntoa");
  LookUp(Raw.listen, H, "listen");
  LookUp(Raw.ntohl, H, "ntohl");
  LookUp(Raw.ntohs, H, "ntohs");
  LookUp(Raw.recv, H, "recv");
  LookUp(Raw.recvfrom, H, "recvfrom");
  LookUp(Raw.poll, H, "poll");
  LookUp(Raw.send, H, "send");
  LookUp(Raw.sendto, H, "sendto");
  LookUp(Raw.setsockopt, H, "setsockopt");
  LookUp(Raw.shutdown, H, "shutdown");
  LookUp(Raw.socket, H, "socket");
  LookUp(Raw.gethostbyaddr, H, "gethostbyaddr");
  LookUp(Raw.gethostbyname, H, "gethostbyname");
  LookUp(Raw.getprotobyname, H, "getprotobyname");
  LookUp(Raw.getprotobynumber, H, "getprotobynumber");
  LookUp(Raw.getservbyname, H, "getservbyname");
  LookUp(Raw.getservbyport, H, "getservbyport");
  LookUp(Raw.gethostname, H, "gethostname");
  LookUp(Raw.close, H, "close");
  LookUp(Raw.ioctl, H, "ioctl");

  // Provided by the binding itself; nothing in the library stands behind them.
  WSAIoctl = &AdWSAIoctl;
  __WSAFDIsSet = &AdWSAFDIsSet;
  WSAGetLastError = &AdWSAGetLastError;
  WSAStartup = &AdWSAStartup;
  WSACleanup = &AdWSACleanup;

  Expose(closesocket, Raw.close, &AdCloseSocket);
  Expose(ioctlsocket, Raw.ioctl, &AdIoctlSocket);
  Expose(ssAccept, Raw.accept, &AdAccept);
  Expose(ssBind, Raw.bind, &AdBind);
  Expose(ssConnect, Raw.connect, &AdConnect);
  Expose(ssGetPeerName, Raw.getpeername, &AdGetPeerName);
  Expose(ssGetSockName, Raw.getsockname, &AdGetSockName);
  Expose(getsockopt, Raw.getsockopt, &AdGetSockOpt);
  htonl = Raw.htonl;
  htons = Raw.htons;
  inet_addr = Raw.inet_addr;
  inet_ntoa = Raw.inet_ntoa;
  Expose(listen, Raw.listen, &AdListen);
  ntohl = Raw.ntohl;
  ntohs = Raw.ntohs;
  Expose(ssRecv, Raw.recv, &AdRecv);
  Expose(ssRecvFrom, Raw.recvfrom, &AdRecvFrom);
  Expose(select, Raw.poll, &AdSelect);
  Expose(ssSend, Raw.send, &AdSend);
  Expose(ssSendTo, Raw.sendto, &AdSendTo);
  Expose(setsockopt, Raw.setsockopt, &AdSetSockOpt);
  Expose(shutdown, Raw.shutdown, &AdShutdown);
  Expose(socket, Raw.socket, &AdSocket);
  Expose(gethostbyaddr, Raw.gethostbyaddr, &AdGetHostByAddr);
  Expose(gethostbyname, Raw.gethostbyname, &AdGetHostByName);
  getprotobyname = Raw.getprotobyname;
  getprotobynumber = Raw.getprotobynumber;
  getservbyname = Raw.getservbyname;
  getservbyport = Raw.getservbyport;
  Expose(ssGetHostName, Raw.gethostname, &AdGetHostName);
  BindAddressInfo(H);
}

void* OpenLibrary(const std::string& Name) { return ::dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

bool InitSocketInterface(const std::string& Stack) {
  const std::string Name = Stack.empty() ? DLLStackName : Stack;
  std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
  if (SockApiCount == 0) {
    SockEnhancedApi = false;
    SockWship6Api = false;
    LibHandle = OpenLibrary(Name);
    if (LibHandle == nullptr) return false;
    BindEntryPoints(LibHandle);
    SockEnhancedApi = AddressInfoComplete();
    if (!SockEnhancedApi && !DLLWship6.empty()) {
      LibWship6Handle = OpenLibrary(DLLWship6);
      if (LibWship6Handle != nullptr) {
        BindAddressInfo(LibWship6Handle);
        SockWship6Api = AddressInfoComplete();
      }
    }
  }
  ++SockApiCount;
  return true;
}

bool DestroySocketInterface() {
  std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
  SockApiCount = std::max(SockApiCount - 1, 0);
  if (SockApiCount == 0) {
    if (LibHandle != nullptr) {
      ::dlclose(LibHandle);
      LibHandle = nullptr;
    }
    if (LibWship6Handle != nullptr) {
      ::dlclose(LibWship6Handle);
      LibWship6Handle = nullptr;
    }
  }
  return true;
}

bool IsNewApi(int Family) { return SockEnhancedApi || (Family == AF_INET6 && SockWship6Api); }

int SizeOfVarSin(const TVarSin& Sin) {
  switch (Sin.family()) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    default: return 0;
  }
}

void FD_SET(TSocket Socket, TFDSet& FDSet) {
  if (FDSet.fd_count < FD_SETSIZE_PX) FDSet.fd_array[FDSet.fd_count++] = Socket;
}

void FD_ZERO(TFDSet& FDSet) { FDSet.fd_count = 0; }

bool FD_ISSET(TSocket Socket, const TFDSet& FDSet) {
  const uint32_t Count = std::min<uint32_t>(FDSet.fd_count, FD_SETSIZE_PX);
  return std::find(FDSet.fd_array, FDSet.fd_array + Count, Socket) != FDSet.fd_array + Count;
}

// The wrappers answer like a failed call when the library is not bound.
namespace {
int NotBound() {
  FailWith(WSANOTINITIALISED);
  return SOCKET_ERROR;
}
sockaddr* AsSockAddr(TVarSin& Sin) { return reinterpret_cast<sockaddr*>(&Sin); }
const sockaddr* AsSockAddr(const TVarSin& Sin) { return reinterpret_cast<const sockaddr*>(&Sin); }
}  // namespace

int Bind(TSocket s, const TVarSin& addr) {
  if (ssBind == nullptr) return NotBound();
  return ssBind(s, AsSockAddr(addr), static_cast<socklen_t>(SizeOfVarSin(addr)));
}

int Connect(TSocket s, const TVarSin& addr) {
  if (ssConnect == nullptr) return NotBound();
  return ssConnect(s, AsSockAddr(addr), static_cast<socklen_t>(SizeOfVarSin(addr)));
}

int SendTo(TSocket s, const void* Buf, int Len, int Flags, const TVarSin& addrTo) {
  if (ssSendTo == nullptr) return NotBound();
  const TVarSin Copy = addrTo;
  return ssSendTo(s, Buf, Len, Flags, AsSockAddr(Copy), static_cast<socklen_t>(SizeOfVarSin(Copy)));
}

int GetSockName(TSocket s, TVarSin& addr) {
  if (ssGetSockName == nullptr) return NotBound();
  std::memset(&addr, 0, sizeof(addr));
  socklen_t Len = sizeof(addr);
  return ssGetSockName(s, AsSockAddr(addr), &Len);
}

int GetPeerName(TSocket s, TVarSin& addr) {
  if (ssGetPeerName == nullptr) return NotBound();
  std::memset(&addr, 0, sizeof(addr));
  socklen_t Len = sizeof(addr);
  return ssGetPeerName(s, AsSockAddr(addr), &Len);
}

TSocket Accept(TSocket s, TVarSin& addr) {
  if (ssAccept == nullptr) {
    NotBound();
    return INVALID_SOCKET;
  }
  socklen_t Len = sizeof(addr);
  return ssAccept(s, AsSockAddr(addr), &Len);
}

int RecvFrom(TSocket s, void* Buf, int Len, int Flags, TVarSin& From) {
  if (ssRecvFrom == nullptr) return NotBound();
  socklen_t FromLen = sizeof(From);
  return ssRecvFrom(s, Buf, Len, Flags, AsSockAddr(From), &FromLen);
}

int Send(TSocket s, const void* Buf, int Len, int Flags) {
  if (ssSend == nullptr) return NotBound();
  return ssSend(s, Buf, Len, Flags);
}

int Recv(TSocket s, void* Buf, int Len, int Flags) {
  if (ssRecv == nullptr) return NotBound();
  return ssRecv(s, Buf, Len, Flags);
}

std::string GetHostName() {
  char Buffer[255] = {};
  if (ssGetHostName != nullptr) ssGetHostName(Buffer, sizeof(Buffer) - 1);
  return std::string(Buffer);
}

void SET_IN6_IF_ADDR_ANY(in6_addr* a) { std::memset(a, 0, sizeof(*a)); }

void SET_LOOPBACK_ADDR6(in6_addr* a) {
  std::memset(a, 0, sizeof(*a));
  a->s6_addr[15] = 1;
}

void SockApiStartup() {
  SET_IN6_IF_ADDR_ANY(&in6addr_any);
  SET_LOOPBACK_ADDR6(&in6addr_loopback);
}

// The lock is a plain global object and outlives every user.
void SockApiShutdown() {}

}  // namespace pxnet
