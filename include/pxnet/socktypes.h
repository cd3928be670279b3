// The types every socket class is built from: the handle, the error
// numbers of the Windows socket interface (10000 and up, 11001-11004 for
// name lookups), the address record and the descriptor set. No system
// header is needed for them.
#pragma once

#include <cstdint>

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

constexpr const char* cLocalhost = "127.0.0.1";
constexpr const char* cAnyHost = "0.0.0.0";
constexpr const char* cBroadcast = "255.255.255.255";
constexpr const char* c6Localhost = "::1";
constexpr const char* c6AnyHost = "::0";

constexpr int FD_SETSIZE_PX = 64;
// A count and up to 64 handles; the binding waits on it with poll().
struct TFDSet {
  uint32_t fd_count = 0;
  TSocket fd_array[FD_SETSIZE_PX] = {};
};

// The two views of the address record, laid out as the system's IPv4 and
// IPv6 socket addresses (the binding checks that they match). Port and
// address are in network byte order.
struct TSinV4 {
  uint16_t sin_family;
  uint16_t sin_port;
  uint32_t sin_addr;
  uint8_t sin_zero[8];
};
struct TSinV6 {
  uint16_t sin6_family;
  uint16_t sin6_port;
  uint32_t sin6_flowinfo;
  uint8_t sin6_addr[16];
  uint32_t sin6_scope_id;
};

// The 28-byte address record: an IPv4 or an IPv6 view of one buffer,
// handed to the system unchanged.
union TVarSin {
  TSinV4 v4;
  TSinV6 v6;
  unsigned char bytes[28];
  uint16_t family() const { return v4.sin_family; }
};
static_assert(sizeof(TVarSin) == 28, "address record must be 28 bytes");
int SizeOfVarSin(const TVarSin& Sin);

}  // namespace pxnet
