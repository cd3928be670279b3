// The run-time binding of the system's socket library.
//
// The library is opened by file name with dlopen and every entry point is
// looked up by name; everything above this module reaches the system only
// through the procedure variables and wrappers declared here. Entry points
// that only the Windows socket interface has (WSAStartup, closesocket,
// ioctlsocket, WSAGetLastError, ...) are provided by the binding itself over
// their POSIX counterparts, and errors read through WSAGetLastError use the
// Windows socket numbering (10000 and up, 11001-11004 for name lookups).
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "pxnet/textutil.h"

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

using TSocket = uint32_t;
constexpr TSocket INVALID_SOCKET = 0xFFFFFFFFu;
constexpr int SOCKET_ERROR = -1;

// Error numbers of the Windows socket interface.
constexpr int WSABASEERR = 10000;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEDISCON = 10101;
constexpr int WSATYPE_NOT_FOUND = 10109;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// Translations into that numbering.
int ErrnoToWSA(int Errno);
int EaiToWSA(int Eai);
int HErrnoToWSA(int HErrno);

// File name of the socket library loaded at start-up; a setting.
extern std::string DLLStackName;
// The supplement library searched for the address-info calls when the
// main library lacks them; a setting, empty by default (none).
extern std::string DLLWship6;
constexpr int WinsockLevel = 0x0202;

constexpr const char* cLocalhost = "127.0.0.1";
constexpr const char* cAnyHost = "0.0.0.0";
constexpr const char* cBroadcast = "255.255.255.255";
constexpr const char* c6Localhost = "::1";
constexpr const char* c6AnyHost = "::0";

constexpr int FD_SETSIZE_PX = 64;
// A count and up to 64 handles; select() waits on it with poll().
struct TFDSet {
  uint32_t fd_count = 0;
  TSocket fd_array[FD_SETSIZE_PX] = {};
};
void FD_SET(TSocket Socket, TFDSet& FDSet);
void FD_ZERO(TFDSet& FDSet);
bool FD_ISSET(TSocket Socket, const TFDSet& FDSet);

// The 28-byte address record: an IPv4 or an IPv6 view of one buffer.
union TVarSin {
  struct {
    sa_family_t sin_family;
    uint16_t sin_port;
  } hdr;
  sockaddr_in v4;
  sockaddr_in6 v6;
  unsigned char bytes[28];
  sa_family_t family() const { return hdr.sin_family; }
};
static_assert(sizeof(TVarSin) == 28, "address record must be 28 bytes");
int SizeOfVarSin(const TVarSin& Sin);

struct TWSAData {
  uint16_t wVersion = 0;
  uint16_t wHighVersion = 0;
  char szDescription[257] = {};
  char szSystemStatus[129] = {};
  uint16_t iMaxSockets = 0;
  uint16_t iMaxUdpDg = 0;
  char* lpVendorInfo = nullptr;
};

// Process-wide state of the binding.
extern std::recursive_mutex SockApiCS;
extern int SockApiCount;
extern void* LibHandle;
extern void* LibWship6Handle;
extern bool SockEnhancedApi;
extern bool SockWship6Api;
extern in6_addr in6addr_any;
extern in6_addr in6addr_loopback;

// One procedure variable per entry point; null until bound.
extern int (*WSAIoctl)(TSocket s, uint32_t code, void* in, uint32_t inLen, void* out,
                       uint32_t outLen, uint32_t* returned, void* overlapped, void* routine);
extern int (*__WSAFDIsSet)(TSocket s, TFDSet* set);
extern int (*closesocket)(TSocket s);
extern int (*ioctlsocket)(TSocket s, uint32_t cmd, uint32_t* arg);
extern int (*WSAGetLastError)();
extern int (*WSAStartup)(uint16_t wVersionRequired, TWSAData* WSData);
extern int (*WSACleanup)();
extern TSocket (*ssAccept)(TSocket s, sockaddr* addr, socklen_t* addrlen);
extern int (*ssBind)(TSocket s, const sockaddr* addr, socklen_t namelen);
extern int (*ssConnect)(TSocket s, const sockaddr* addr, socklen_t namelen);
extern int (*ssGetPeerName)(TSocket s, sockaddr* name, socklen_t* namelen);
extern int (*ssGetSockName)(TSocket s, sockaddr* name, socklen_t* namelen);
extern int (*getsockopt)(TSocket s, int level, int optname, void* optval, socklen_t* optlen);
extern uint32_t (*htonl)(uint32_t hostlong);
extern uint16_t (*htons)(uint16_t hostshort);
extern in_addr_t (*inet_addr)(const char* cp);
extern char* (*inet_ntoa)(in_addr in);
extern int (*listen)(TSocket s, int backlog);
extern uint32_t (*ntohl)(uint32_t netlong);
extern uint16_t (*ntohs)(uint16_t netshort);
extern int (*ssRecv)(TSocket s, void* buf, int len, int flags);
extern int (*ssRecvFrom)(TSocket s, void* buf, int len, int flags, sockaddr* from, socklen_t* fromlen);
extern int (*select)(int nfds, TFDSet* readfds, TFDSet* writefds, TFDSet* exceptfds,
                     timeval* timeout);
extern int (*ssSend)(TSocket s, const void* buf, int len, int flags);
extern int (*ssSendTo)(TSocket s, const void* buf, int len, int flags, const sockaddr* to,
                       socklen_t tolen);
extern int (*setsockopt)(TSocket s, int level, int optname, const void* optval, socklen_t optlen);
extern int (*shutdown)(TSocket s, int how);
extern TSocket (*socket)(int af, int type, int protocol);
extern hostent* (*gethostbyaddr)(const void* addr, socklen_t len, int type);
extern hostent* (*gethostbyname)(const char* name);
extern protoent* (*getprotobyname)(const char* name);
extern protoent* (*getprotobynumber)(int proto);
extern servent* (*getservbyname)(const char* name, const char* proto);
extern servent* (*getservbyport)(int port, const char* proto);
extern int (*ssGetHostName)(char* name, size_t len);
// Results of the address-info calls are 0 or a code of the numbering above.
extern int (*getaddrinfo)(const char* node, const char* service, const addrinfo* hints,
                          addrinfo** res);
extern void (*freeaddrinfo)(addrinfo* ai);
extern int (*getnameinfo)(const sockaddr* addr, socklen_t addrlen, char* host, socklen_t hostlen,
                          char* serv, socklen_t servlen, int flags);

bool InitSocketInterface(const std::string& Stack);
bool DestroySocketInterface();
bool IsNewApi(int Family);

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
std::string GetHostName();

void SET_IN6_IF_ADDR_ANY(in6_addr* a);
void SET_LOOPBACK_ADDR6(in6_addr* a);

// Address records from host and port texts, and back (the resolver).
int SetVarSin(TVarSin& Sin, const std::string& IP, const std::string& Port, int Family,
              int SockProtocol, int SockType, bool PreferIP4);
std::string GetSinIP(const TVarSin& Sin);
int GetSinPort(const TVarSin& Sin);

// Name, port and address lookups. They never fail loudly: a name that
// resolves to nothing gives the single address "0.0.0.0", an unknown
// service port 0, an address without a name the address itself.
void ResolveNameToIP(const std::string& Name, int Family, int SockProtocol, int SockType,
                     TStringList& IPList);
uint16_t ResolvePort(const std::string& Port, int Family, int SockProtocol, int SockType);
std::string ResolveIPToName(const std::string& IP, int Family, int SockProtocol, int SockType);

// Start-up and shut-down of this module: the lock and the IPv6 constants.
void SockApiStartup();
void SockApiShutdown();

}  // namespace pxnet
