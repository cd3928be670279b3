// The run-time binding of the system's socket library, private to the
// library: every call into the system's socket layer goes through here.
//
// The library is loaded by file name (DLLStackName) and every entry point
// is looked up by its exported name into a procedure variable below. The
// calls behave as the Windows socket interface's do: 32-bit handles,
// SOCKET_ERROR, and a per-thread error code in the Windows numbering read
// with WSAGetLastError.
//
// What differs between systems is kept in one header and one source per
// system, chosen by the build: sockapi_binding_posix.h/.cpp, where the C
// library's calls are given those conventions by adapters of the binding,
// and sockapi_binding_win32.h/.cpp, where Windows Sockets provides them
// itself. Nothing outside the binding knows which of them it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The library's own constants first: the system's headers define some of
// the same names as macros, which the system part of the binding removes.
#include "pxnet/sockapi.h"

#if defined(_WIN32)
#include "sockapi_binding_win32.h"
#else
#include "sockapi_binding_posix.h"
#endif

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

// The procedure variables, one per entry point, null until bound; listed
// in the order they are looked up. Each row: the variable, its result
// type, its parameters and the exported name behind it. PXNET_SOCKAPI_CALL
// is the calling convention of the system's socket library.
#define PXNET_SOCKET_ENTRY_POINTS(X)                                                             \
  X(WSAIoctl, int,                                                                               \
    (TSocket s, uint32_t code, void* in, uint32_t inLen, void* out, uint32_t outLen,             \
     uint32_t* returned, void* overlapped, void* routine),                                       \
    "WSAIoctl")                                                                                  \
  X(__WSAFDIsSet, int, (TSocket s, TFDSet * set), "__WSAFDIsSet")                                \
  X(closesocket, int, (TSocket s), "closesocket")                                                \
  X(ioctlsocket, int, (TSocket s, uint32_t cmd, uint32_t * arg), "ioctlsocket")                  \
  X(WSAGetLastError, int, (), "WSAGetLastError")                                                 \
  X(WSAStartup, int, (uint16_t wVersionRequired, TWSAData * WSData), "WSAStartup")               \
  X(WSACleanup, int, (), "WSACleanup")                                                           \
  X(ssAccept, TSocket, (TSocket s, sockaddr * addr, socklen_t * addrlen), "accept")              \
  X(ssBind, int, (TSocket s, const sockaddr* addr, socklen_t addrlen), "bind")                   \
  X(ssConnect, int, (TSocket s, const sockaddr* addr, socklen_t addrlen), "connect")             \
  X(ssGetPeerName, int, (TSocket s, sockaddr * name, socklen_t * namelen), "getpeername")        \
  X(ssGetSockName, int, (TSocket s, sockaddr * name, socklen_t * namelen), "getsockname")        \
  X(getsockopt, int, (TSocket s, int level, int optname, void* optval, socklen_t* optlen),       \
    "getsockopt")                                                                                \
  X(htonl, uint32_t, (uint32_t hostlong), "htonl")                                               \
  X(htons, uint16_t, (uint16_t hostshort), "htons")                                              \
  X(inet_addr, uint32_t, (const char* cp), "inet_addr")                                          \
  X(inet_ntoa, char*, (in_addr in), "inet_ntoa")                                                 \
  X(listen, int, (TSocket s, int backlog), "listen")                                             \
  X(ntohl, uint32_t, (uint32_t netlong), "ntohl")                                                \
  X(ntohs, uint16_t, (uint16_t netshort), "ntohs")                                               \
  X(ssRecv, int, (TSocket s, void* buf, int len, int flags), "recv")                             \
  X(ssRecvFrom, int,                                                                             \
    (TSocket s, void* buf, int len, int flags, sockaddr* from, socklen_t* fromlen), "recvfrom")  \
  X(select, int, (int nfds, TFDSet * readfds, TFDSet * writefds, TFDSet * exceptfds,             \
                  timeval * timeout),                                                            \
    "select")                                                                                    \
  X(ssSend, int, (TSocket s, const void* buf, int len, int flags), "send")                       \
  X(ssSendTo, int,                                                                               \
    (TSocket s, const void* buf, int len, int flags, const sockaddr* to, socklen_t tolen),       \
    "sendto")                                                                                    \
  X(setsockopt, int, (TSocket s, int level, int optname, const void* optval, socklen_t optlen),  \
    "setsockopt")                                                                                \
  X(shutdown, int, (TSocket s, int how), "shutdown")                                             \
  X(socket, TSocket, (int af, int type, int protocol), "socket")                                 \
  X(gethostbyaddr, hostent*, (const void* addr, socklen_t len, int type), "gethostbyaddr")       \
  X(gethostbyname, hostent*, (const char* name), "gethostbyname")                                \
  X(getprotobyname, protoent*, (const char* name), "getprotobyname")                             \
  X(getprotobynumber, protoent*, (int number), "getprotobynumber")                               \
  X(getservbyname, servent*, (const char* name, const char* proto), "getservbyname")             \
  X(getservbyport, servent*, (int port, const char* proto), "getservbyport")                     \
  X(ssGetHostName, int, (char* name, int namelen), "gethostname")

// The address-info calls, bound from the main library or the supplement.
// Their results are 0 or a code of the Windows numbering.
#define PXNET_ADDRESS_INFO_ENTRY_POINTS(X)                                                       \
  X(getaddrinfo, int,                                                                            \
    (const char* node, const char* service, const addrinfo* hints, addrinfo** res),              \
    "getaddrinfo")                                                                               \
  X(freeaddrinfo, void, (addrinfo * res), "freeaddrinfo")                                        \
  X(getnameinfo, int,                                                                            \
    (const sockaddr* addr, socklen_t addrlen, char* host, socklen_t hostlen, char* serv,         \
     socklen_t servlen, int flags),                                                              \
    "getnameinfo")

#define PXNET_DECLARE_ENTRY(Var, Result, Params, Export) \
  using Var##_proc = Result(PXNET_SOCKAPI_CALL*) Params; \
  extern Var##_proc Var;
PXNET_SOCKET_ENTRY_POINTS(PXNET_DECLARE_ENTRY)
PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_DECLARE_ENTRY)
#undef PXNET_DECLARE_ENTRY

// Sets the code the next WSAGetLastError on this thread reports.
void WSASetLastError(int Code);

// The code a socket's SO_ERROR option holds, in the Windows numbering.
int SocketErrorToWSA(int Code);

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

// Local (Unix domain) stream sockets, where the system has them.
// LocalSocket makes one of Type (SOCK_STREAM); ConnectLocal connects it to
// the socket at Path, or with Abstract to the name Path in Linux's
// abstract namespace, waiting at most LimitMs (-1: no limit) for room in
// a full backlog. Besides the system's own codes a failed connect gives
// WSAEADDRNOTAVAIL when nothing is at the path, WSAENOTSOCK when what is
// there is no stream socket, WSAENAMETOOLONG when the path does not fit
// the address (LocalPathRoom() bytes at most) and WSAETIMEDOUT when the
// limit ran out. Where the system has none both fail with
// WSAEAFNOSUPPORT.
TSocket LocalSocket(int Type);
int ConnectLocal(TSocket s, const std::string& Path, bool Abstract, int LimitMs);
size_t LocalPathRoom();

// Sets the receive or send time-out option (SO_RCVTIMEO, SO_SNDTIMEO) to
// Ms milliseconds, in the form the system takes it.
int SetTimeoutOption(TSocket s, int OptName, int Ms);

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
// instead of ending the process (nothing to do where no such signal
// exists).
class TSigPipeGuard {
 public:
  TSigPipeGuard();
  ~TSigPipeGuard();
  TSigPipeGuard(const TSigPipeGuard&) = delete;
  TSigPipeGuard& operator=(const TSigPipeGuard&) = delete;

 private:
  TSigPipeState FState;
};

void SET_IN6_IF_ADDR_ANY(in6_addr* a);
void SET_LOOPBACK_ADDR6(in6_addr* a);

// Test hook: every read through the binding asks for at most Cap bytes
// (0: no cap), so that tests split what arrives at chosen points.
void SetRecvCapForTesting(int Cap);
// Len as the test hook's cap leaves it.
int CappedRecvLength(int Len);

// The system part of the binding (sockapi_binding_<system>.cpp), which
// also gives DLLStackName and DLLWship6 their system's defaults.
// Fills the procedure variables from a loaded library; the address-info
// ones only from BindAddressInfoEntryPoints.
void BindSocketEntryPoints(void* Library);
void BindAddressInfoEntryPoints(void* Library);

}  // namespace pxnet
