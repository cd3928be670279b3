// The run-time binding of the system's socket library, private to the
// library: every call into the system's socket layer goes through here.
//
// The library is opened by file name with dlopen and every entry point is
// looked up by name. Entry points that only the Windows socket interface
// has (WSAStartup, closesocket, ioctlsocket, WSAGetLastError, ...) are
// provided by the binding itself over their POSIX counterparts, and errors
// read through WSAGetLastError use the Windows socket numbering.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "pxnet/sockapi.h"

// The binding defines its own descriptor-set operations and byte-order
// procedure variables under these names.
#undef FD_SET
#undef FD_ZERO
#undef FD_ISSET
#undef FD_CLR
#undef htons
#undef ntohs
#undef htonl
#undef ntohl

namespace pxnet {

// Translations into the Windows socket numbering.
int ErrnoToWSA(int Errno);
int EaiToWSA(int Eai);
int HErrnoToWSA(int HErrno);

struct TWSAData {
  uint16_t wVersion = 0;
  uint16_t wHighVersion = 0;
  char szDescription[257] = {};
  char szSystemStatus[129] = {};
  uint16_t iMaxSockets = 0;
  uint16_t iMaxUdpDg = 0;
  char* lpVendorInfo = nullptr;
};

void FD_SET(TSocket Socket, TFDSet& FDSet);
void FD_ZERO(TFDSet& FDSet);
bool FD_ISSET(TSocket Socket, const TFDSet& FDSet);

// Process-wide state of the binding.
extern std::recursive_mutex SockApiCS;
extern int SockApiCount;
extern void* LibHandle;
extern void* LibWship6Handle;
extern bool SockEnhancedApi;
extern bool SockWship6Api;
extern in6_addr in6addr_any;
extern in6_addr in6addr_loopback;

// The procedure variables, one per entry point; null until bound. Each
// row: the variable, its type, the library's symbol behind it, that
// symbol's own type, and the binding's adapter that gives the symbol the
// Windows calling conventions (32-bit handles, SOCKET_ERROR, the
// per-thread error code), or nullptr where the variable takes the symbol
// unchanged.
#define PXNET_SOCKET_ENTRY_POINTS(X)                                                              \
  X(closesocket, int (*)(TSocket), close, int (*)(int), AdCloseSocket)                                           \
  X(ioctlsocket, int (*)(TSocket, uint32_t, uint32_t*), ioctl, int (*)(int, unsigned long, ...), AdIoctlSocket)  \
  X(ssAccept, TSocket (*)(TSocket, sockaddr*, socklen_t*), accept,                                 \
    int (*)(int, sockaddr*, socklen_t*), AdAccept)                                                           \
  X(ssBind, int (*)(TSocket, const sockaddr*, socklen_t), bind,                                    \
    int (*)(int, const sockaddr*, socklen_t), AdBind)                                                      \
  X(ssConnect, int (*)(TSocket, const sockaddr*, socklen_t), connect,                              \
    int (*)(int, const sockaddr*, socklen_t), AdConnect)                                                      \
  X(ssGetPeerName, int (*)(TSocket, sockaddr*, socklen_t*), getpeername,                           \
    int (*)(int, sockaddr*, socklen_t*), AdGetPeerName)                                                           \
  X(ssGetSockName, int (*)(TSocket, sockaddr*, socklen_t*), getsockname,                           \
    int (*)(int, sockaddr*, socklen_t*), AdGetSockName)                                                           \
  X(getsockopt, int (*)(TSocket, int, int, void*, socklen_t*), getsockopt,                         \
    int (*)(int, int, int, void*, socklen_t*), AdGetSockOpt)                                                     \
  X(setsockopt, int (*)(TSocket, int, int, const void*, socklen_t), setsockopt,                    \
    int (*)(int, int, int, const void*, socklen_t), AdSetSockOpt)                                                \
  X(htonl, uint32_t (*)(uint32_t), htonl, uint32_t (*)(uint32_t), nullptr)                                 \
  X(htons, uint16_t (*)(uint16_t), htons, uint16_t (*)(uint16_t), nullptr)                                 \
  X(ntohl, uint32_t (*)(uint32_t), ntohl, uint32_t (*)(uint32_t), nullptr)                                 \
  X(ntohs, uint16_t (*)(uint16_t), ntohs, uint16_t (*)(uint16_t), nullptr)                                 \
  X(inet_addr, in_addr_t (*)(const char*), inet_addr, in_addr_t (*)(const char*), nullptr)                 \
  X(inet_ntoa, char* (*)(in_addr), inet_ntoa, char* (*)(in_addr), nullptr)                                 \
  X(listen, int (*)(TSocket, int), listen, int (*)(int, int), AdListen)                                      \
  X(ssRecv, int (*)(TSocket, void*, int, int), recv, ssize_t (*)(int, void*, size_t, int), AdRecv)        \
  X(ssRecvFrom, int (*)(TSocket, void*, int, int, sockaddr*, socklen_t*), recvfrom,                \
    ssize_t (*)(int, void*, size_t, int, sockaddr*, socklen_t*), AdRecvFrom)                                   \
  X(ssSend, int (*)(TSocket, const void*, int, int), send,                                         \
    ssize_t (*)(int, const void*, size_t, int), AdSend)                                                    \
  X(ssSendTo, int (*)(TSocket, const void*, int, int, const sockaddr*, socklen_t), sendto,         \
    ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t), AdSendTo)                        \
  X(select, int (*)(int, TFDSet*, TFDSet*, TFDSet*, timeval*), poll,                               \
    int (*)(pollfd*, nfds_t, int), AdSelect)                                                                 \
  X(shutdown, int (*)(TSocket, int), shutdown, int (*)(int, int), AdShutdown)                                  \
  X(socket, TSocket (*)(int, int, int), socket, int (*)(int, int, int), AdSocket)                            \
  X(gethostbyaddr, hostent* (*)(const void*, socklen_t, int), gethostbyaddr,                       \
    hostent* (*)(const void*, socklen_t, int), AdGetHostByAddr)                                                     \
  X(gethostbyname, hostent* (*)(const char*), gethostbyname, hostent* (*)(const char*), AdGetHostByName)           \
  X(getprotobyname, protoent* (*)(const char*), getprotobyname, protoent* (*)(const char*), nullptr)       \
  X(getprotobynumber, protoent* (*)(int), getprotobynumber, protoent* (*)(int), nullptr)                    \
  X(getservbyname, servent* (*)(const char*, const char*), getservbyname,                          \
    servent* (*)(const char*, const char*), nullptr)                                                        \
  X(getservbyport, servent* (*)(int, const char*), getservbyport, servent* (*)(int, const char*), nullptr) \
  X(ssGetHostName, int (*)(char*, size_t), gethostname, int (*)(char*, size_t), AdGetHostName)

// The address-info calls, bound from the main library or the supplement.
// Their results are 0 or a code of the Windows numbering.
#define PXNET_ADDRESS_INFO_ENTRY_POINTS(X)                                                        \
  X(getaddrinfo, int (*)(const char*, const char*, const addrinfo*, addrinfo**), getaddrinfo,      \
    int (*)(const char*, const char*, const addrinfo*, addrinfo**), AdGetAddrInfo)                                \
  X(freeaddrinfo, void (*)(addrinfo*), freeaddrinfo, void (*)(addrinfo*), nullptr)                         \
  X(getnameinfo, int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int),     \
    getnameinfo, int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int), AdGetNameInfo)

#define PXNET_DECLARE_ENTRY(Var, VarType, Symbol, SymbolType, Adapter) extern std::type_identity_t<VarType> Var;
PXNET_SOCKET_ENTRY_POINTS(PXNET_DECLARE_ENTRY)
PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_DECLARE_ENTRY)
#undef PXNET_DECLARE_ENTRY

// Provided by the binding itself; nothing in the library stands behind them.
extern int (*WSAIoctl)(TSocket s, uint32_t code, void* in, uint32_t inLen, void* out,
                       uint32_t outLen, uint32_t* returned, void* overlapped, void* routine);
extern int (*__WSAFDIsSet)(TSocket s, TFDSet* set);
extern int (*WSAGetLastError)();
extern int (*WSAStartup)(uint16_t wVersionRequired, TWSAData* WSData);
extern int (*WSACleanup)();
// Sets the code the next WSAGetLastError on this thread reports.
void WSASetLastError(int Code);

// Wrappers that take the address record and supply its length.
int Bind(TSocket s, const TVarSin& addr);
int Connect(TSocket s, const TVarSin& addr);
int SendTo(TSocket s, const void* Buf, int Len, int Flags, const TVarSin& addrTo);
int GetSockName(TSocket s, TVarSin& addr);
int GetPeerName(TSocket s, TVarSin& addr);
TSocket Accept(TSocket s, TVarSin& addr);
int RecvFrom(TSocket s, void* Buf, int Len, int Flags, TVarSin& From);
// Sends never raise SIGPIPE.
int Send(TSocket s, const void* Buf, int Len, int Flags);
int Recv(TSocket s, void* Buf, int Len, int Flags);
// One read that does not wait: below 0 with WSAEWOULDBLOCK when nothing
// is there.
int RecvNoWait(TSocket s, void* Buf, int Len);
// One send that does not wait for room: below 0 with WSAEWOULDBLOCK when
// the send buffer is full.
int SendNoWait(TSocket s, const void* Buf, int Len);

// True for a port text the address record can take: a number from 0 to
// 65535, or a service name to look up.
bool PortTextUsable(const std::string& Port);

// Milliseconds as the system's time value.
timeval MsToTimeval(int Ms);

// Waits until a socket of the read or the write set is ready; Timeout in
// milliseconds, -1 without limit. The count of ready sockets, 0 on
// time-out, SOCKET_ERROR on failure.
int WaitForSockets(TFDSet* ReadSet, TFDSet* WriteSet, int Timeout);

// Switches a handle's blocking mode; false when the system refuses.
bool SetHandleBlocking(int Handle, bool Blocking);
// True when the handle is in non-blocking mode.
bool HandleIsNonBlocking(int Handle);

// While alive, a SIGPIPE raised on this thread by a write to a vanished
// peer is held back and dropped, so the write fails with an error
// instead of ending the process.
class TSigPipeGuard {
 public:
  TSigPipeGuard();
  ~TSigPipeGuard();
  TSigPipeGuard(const TSigPipeGuard&) = delete;
  TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

 private:
  sigset_t FPipe{};
  sigset_t FOld{};
  bool FActive = false;
};

void SET_IN6_IF_ADDR_ANY(in6_addr* a);
void SET_LOOPBACK_ADDR6(in6_addr* a);

// Test hook: every read through the binding asks for at most Cap bytes
// (0: no cap), so that tests split what arrives at chosen points.
void SetRecvCapForTesting(int Cap);

}  // namespace pxnet
