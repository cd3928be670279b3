// The types every socket class is built from: the handle, the error
// numbers of the Windows socket interface (10000 and up, 11001-11004 for
// name lookups), the address record and the descriptor set. No system
// header is needed for them.
#pragma once

#include <cstdint>

#include "pxnet/export.h"

#if defined(_WIN32)
// Windows' own headers define most of the names below as macros of the
// same values. They are set aside while the typed constants are declared
// and put back at the end, so that either header may be included first.
#pragma push_macro("INVALID_SOCKET")
#undef INVALID_SOCKET
#pragma push_macro("SOCKET_ERROR")
#undef SOCKET_ERROR
#pragma push_macro("WSABASEERR")
#undef WSABASEERR
#pragma push_macro("WSAEINTR")
#undef WSAEINTR
#pragma push_macro("WSAEBADF")
#undef WSAEBADF
#pragma push_macro("WSAEACCES")
#undef WSAEACCES
#pragma push_macro("WSAEFAULT")
#undef WSAEFAULT
#pragma push_macro("WSAEINVAL")
#undef WSAEINVAL
#pragma push_macro("WSAEMFILE")
#undef WSAEMFILE
#pragma push_macro("WSAEWOULDBLOCK")
#undef WSAEWOULDBLOCK
#pragma push_macro("WSAEINPROGRESS")
#undef WSAEINPROGRESS
#pragma push_macro("WSAEALREADY")
#undef WSAEALREADY
#pragma push_macro("WSAENOTSOCK")
#undef WSAENOTSOCK
#pragma push_macro("WSAEDESTADDRREQ")
#undef WSAEDESTADDRREQ
#pragma push_macro("WSAEMSGSIZE")
#undef WSAEMSGSIZE
#pragma push_macro("WSAEPROTOTYPE")
#undef WSAEPROTOTYPE
#pragma push_macro("WSAENOPROTOOPT")
#undef WSAENOPROTOOPT
#pragma push_macro("WSAEPROTONOSUPPORT")
#undef WSAEPROTONOSUPPORT
#pragma push_macro("WSAESOCKTNOSUPPORT")
#undef WSAESOCKTNOSUPPORT
#pragma push_macro("WSAEOPNOTSUPP")
#undef WSAEOPNOTSUPP
#pragma push_macro("WSAEPFNOSUPPORT")
#undef WSAEPFNOSUPPORT
#pragma push_macro("WSAEAFNOSUPPORT")
#undef WSAEAFNOSUPPORT
#pragma push_macro("WSAEADDRINUSE")
#undef WSAEADDRINUSE
#pragma push_macro("WSAEADDRNOTAVAIL")
#undef WSAEADDRNOTAVAIL
#pragma push_macro("WSAENETDOWN")
#undef WSAENETDOWN
#pragma push_macro("WSAENETUNREACH")
#undef WSAENETUNREACH
#pragma push_macro("WSAENETRESET")
#undef WSAENETRESET
#pragma push_macro("WSAECONNABORTED")
#undef WSAECONNABORTED
#pragma push_macro("WSAECONNRESET")
#undef WSAECONNRESET
#pragma push_macro("WSAENOBUFS")
#undef WSAENOBUFS
#pragma push_macro("WSAEISCONN")
#undef WSAEISCONN
#pragma push_macro("WSAENOTCONN")
#undef WSAENOTCONN
#pragma push_macro("WSAESHUTDOWN")
#undef WSAESHUTDOWN
#pragma push_macro("WSAETOOMANYREFS")
#undef WSAETOOMANYREFS
#pragma push_macro("WSAETIMEDOUT")
#undef WSAETIMEDOUT
#pragma push_macro("WSAECONNREFUSED")
#undef WSAECONNREFUSED
#pragma push_macro("WSAELOOP")
#undef WSAELOOP
#pragma push_macro("WSAENAMETOOLONG")
#undef WSAENAMETOOLONG
#pragma push_macro("WSAEHOSTDOWN")
#undef WSAEHOSTDOWN
#pragma push_macro("WSAEHOSTUNREACH")
#undef WSAEHOSTUNREACH
#pragma push_macro("WSAENOTEMPTY")
#undef WSAENOTEMPTY
#pragma push_macro("WSAEPROCLIM")
#undef WSAEPROCLIM
#pragma push_macro("WSAEUSERS")
#undef WSAEUSERS
#pragma push_macro("WSAEDQUOT")
#undef WSAEDQUOT
#pragma push_macro("WSAESTALE")
#undef WSAESTALE
#pragma push_macro("WSAEREMOTE")
#undef WSAEREMOTE
#pragma push_macro("WSASYSNOTREADY")
#undef WSASYSNOTREADY
#pragma push_macro("WSAVERNOTSUPPORTED")
#undef WSAVERNOTSUPPORTED
#pragma push_macro("WSANOTINITIALISED")
#undef WSANOTINITIALISED
#pragma push_macro("WSAEDISCON")
#undef WSAEDISCON
#pragma push_macro("WSATYPE_NOT_FOUND")
#undef WSATYPE_NOT_FOUND
#pragma push_macro("WSAHOST_NOT_FOUND")
#undef WSAHOST_NOT_FOUND
#pragma push_macro("WSATRY_AGAIN")
#undef WSATRY_AGAIN
#pragma push_macro("WSANO_RECOVERY")
#undef WSANO_RECOVERY
#pragma push_macro("WSANO_DATA")
#undef WSANO_DATA
#endif

namespace pxnet {


using TSocket = uint32_t;
// All 32 bits set, the value that -1 takes in the unsigned TSocket. A handle is therefore tested
// by equality with this constant; a test such as "handle < 0" can never be true, and 0 is not a
// marker for "no socket".
constexpr TSocket INVALID_SOCKET = 0xFFFFFFFFu;
// Signed, unlike INVALID_SOCKET: it belongs to calls that return an int count or status, not to
// those that return a handle.
constexpr int SOCKET_ERROR = -1;

// Error numbers of the Windows socket interface.
constexpr int WSABASEERR = 10000;
// The codes up to 10071 are WSABASEERR plus a BSD-style errno number, here 10000 + 4.
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
// From here on, adding 10000 to a Linux errno no longer gives the right code: EAGAIN is 11 there,
// and 10011 is none of these constants. Such errors have to be mapped by name.
constexpr int WSAEWOULDBLOCK = 10035;
// Not the counterpart of a pending non-blocking connect: where POSIX reports EINPROGRESS for that,
// Winsock reports WSAEWOULDBLOCK.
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
// Not necessarily about the socket library: TTCPBlockSocket also uses 10091 for a failed TLS step
// that did not run out of time.
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEDISCON = 10101;
constexpr int WSATYPE_NOT_FOUND = 10109;
// The lookup codes count from 11000 in the order of the resolver's h_errno values 1 to 4, so they
// have no errno counterpart.
constexpr int WSAHOST_NOT_FOUND = 11001;
// A temporary failure: the same lookup may succeed later, unlike WSAHOST_NOT_FOUND.
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
// The name exists but has no record of the requested kind, for example no IPv6 address.
constexpr int WSANO_DATA = 11004;

constexpr const char* cLocalhost = "127.0.0.1";
// Ambiguous as a lookup result: ResolveNameToIP also gives this text for a name that resolves to
// nothing, so check for it before using the result as a peer address.
constexpr const char* cAnyHost = "0.0.0.0";
// The system refuses to send here until broadcasting is enabled on the socket (SOT_Broadcast).
constexpr const char* cBroadcast = "255.255.255.255";
constexpr const char* c6Localhost = "::1";
// The same address as "::", which is how the system's formatting functions write it. Compare
// addresses in binary form, since the two texts differ.
constexpr const char* c6AnyHost = "::0";

// Fixes the size of TFDSet: 4 bytes of count plus 64 handles of 4 bytes, 260 bytes in all.
constexpr int FD_SETSIZE_PX = 64;
// A count and up to 64 handles; the binding waits on it with poll().
struct TFDSet {
  // Only the first fd_count entries mean anything. Unused ones start as 0, not INVALID_SOCKET, and
  // 0 can be a real descriptor on POSIX systems, so the count must be the guide. It must stay at
  // or below FD_SETSIZE_PX.
  uint32_t fd_count = 0;
  TSocket fd_array[FD_SETSIZE_PX] = {};
};

// The two views of the address record, laid out as the system's IPv4 and
// IPv6 socket addresses (the binding checks that they match). Port and
// address are in network byte order.
struct TSinV4 {
  // In host byte order, unlike the port and address after it.
  uint16_t sin_family;
  // Port 80 is stored as the bytes 00 50, which a little-endian machine reads as 20480; convert
  // before comparing or printing.
  uint16_t sin_port;
  uint32_t sin_addr;
  // Padding that brings the IPv4 view to 16 bytes (2 + 2 + 4 + 8).
  uint8_t sin_zero[8];
};
// The fields add up to 28 bytes (2 + 2 + 4 + 16 + 4) without padding, as both 32-bit fields fall
// on multiples of 4 (offsets 4 and 24). Reordering them would break the match with the system's
// structure.
struct TSinV6 {
  uint16_t sin6_family;
  uint16_t sin6_port;
  uint32_t sin6_flowinfo;
  uint8_t sin6_addr[16];
  // Tells which interface a link-local address belongs to; the 16 address bytes alone cannot.
  uint32_t sin6_scope_id;
};

// The 28-byte address record: an IPv4 or an IPv6 view of one buffer,
// handed to the system unchanged.
union TVarSin {
  // As the first member, this is what empty braces initialise, and it covers only 16 of the 28
  // bytes. A plain local TVarSin starts with indeterminate contents.
  TSinV4 v4;
  TSinV6 v6;
  // Spans the whole record, so clearing or copying through it also reaches the 12 bytes beyond the
  // IPv4 view.
  unsigned char bytes[28];
  // Valid for an IPv6 record too: both views begin with a 16-bit family, and C++ lets such a
  // common start be read through either one. Compare with the system's AF_ constants, as AF_INET6
  // differs between platforms (10 on Linux, 23 on Windows).
  uint16_t family() const { return v4.sin_family; }
};
// Stops the build if a change to either view alters the record's size.
static_assert(sizeof(TVarSin) == 28, "address record must be 28 bytes");
// Takes the record because sizeof(TVarSin) is 28 whichever view is in use and so cannot tell an
// IPv4 address from an IPv6 one.
PXNET_API int SizeOfVarSin(const TVarSin& Sin);

}  // namespace pxnet

#if defined(_WIN32)
#pragma pop_macro("INVALID_SOCKET")
#pragma pop_macro("SOCKET_ERROR")
#pragma pop_macro("WSABASEERR")
#pragma pop_macro("WSAEINTR")
#pragma pop_macro("WSAEBADF")
#pragma pop_macro("WSAEACCES")
#pragma pop_macro("WSAEFAULT")
#pragma pop_macro("WSAEINVAL")
#pragma pop_macro("WSAEMFILE")
#pragma pop_macro("WSAEWOULDBLOCK")
#pragma pop_macro("WSAEINPROGRESS")
#pragma pop_macro("WSAEALREADY")
#pragma pop_macro("WSAENOTSOCK")
#pragma pop_macro("WSAEDESTADDRREQ")
#pragma pop_macro("WSAEMSGSIZE")
#pragma pop_macro("WSAEPROTOTYPE")
#pragma pop_macro("WSAENOPROTOOPT")
#pragma pop_macro("WSAEPROTONOSUPPORT")
#pragma pop_macro("WSAESOCKTNOSUPPORT")
#pragma pop_macro("WSAEOPNOTSUPP")
#pragma pop_macro("WSAEPFNOSUPPORT")
#pragma pop_macro("WSAEAFNOSUPPORT")
#pragma pop_macro("WSAEADDRINUSE")
#pragma pop_macro("WSAEADDRNOTAVAIL")
#pragma pop_macro("WSAENETDOWN")
#pragma pop_macro("WSAENETUNREACH")
#pragma pop_macro("WSAENETRESET")
#pragma pop_macro("WSAECONNABORTED")
#pragma pop_macro("WSAECONNRESET")
#pragma pop_macro("WSAENOBUFS")
#pragma pop_macro("WSAEISCONN")
#pragma pop_macro("WSAENOTCONN")
#pragma pop_macro("WSAESHUTDOWN")
#pragma pop_macro("WSAETOOMANYREFS")
#pragma pop_macro("WSAETIMEDOUT")
#pragma pop_macro("WSAECONNREFUSED")
#pragma pop_macro("WSAELOOP")
#pragma pop_macro("WSAENAMETOOLONG")
#pragma pop_macro("WSAEHOSTDOWN")
#pragma pop_macro("WSAEHOSTUNREACH")
#pragma pop_macro("WSAENOTEMPTY")
#pragma pop_macro("WSAEPROCLIM")
#pragma pop_macro("WSAEUSERS")
#pragma pop_macro("WSAEDQUOT")
#pragma pop_macro("WSAESTALE")
#pragma pop_macro("WSAEREMOTE")
#pragma pop_macro("WSASYSNOTREADY")
#pragma pop_macro("WSAVERNOTSUPPORTED")
#pragma pop_macro("WSANOTINITIALISED")
#pragma pop_macro("WSAEDISCON")
#pragma pop_macro("WSATYPE_NOT_FOUND")
#pragma pop_macro("WSAHOST_NOT_FOUND")
#pragma pop_macro("WSATRY_AGAIN")
#pragma pop_macro("WSANO_RECOVERY")
#pragma pop_macro("WSANO_DATA")
#endif
