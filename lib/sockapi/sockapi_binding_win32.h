// The Windows part of the socket binding's header: Windows Sockets 2's own
// headers for the records and constants the binding passes to it.
// Included by sockapi_binding.h only, after the library's constants.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <cstdint>

#include "pxnet/socktypes.h"

// Windows Sockets' exports use the system's calling convention.
#define PXNET_SOCKAPI_CALL WSAAPI

// The library's typed constants (pxnet/socktypes.h) stand for the
// headers' macros of the same names and values.
#undef INVALID_SOCKET
#undef SOCKET_ERROR
#undef WSABASEERR
#undef WSAEINTR
#undef WSAEBADF
#undef WSAEACCES
#undef WSAEFAULT
#undef WSAEINVAL
#undef WSAEMFILE
#undef WSAEWOULDBLOCK
#undef WSAEINPROGRESS
#undef WSAEALREADY
#undef WSAENOTSOCK
#undef WSAEDESTADDRREQ
#undef WSAEMSGSIZE
#undef WSAEPROTOTYPE
#undef WSAENOPROTOOPT
#undef WSAEPROTONOSUPPORT
#undef WSAESOCKTNOSUPPORT
#undef WSAEOPNOTSUPP
#undef WSAEPFNOSUPPORT
#undef WSAEAFNOSUPPORT
#undef WSAEADDRINUSE
#undef WSAEADDRNOTAVAIL
#undef WSAENETDOWN
#undef WSAENETUNREACH
#undef WSAENETRESET
#undef WSAECONNABORTED
#undef WSAECONNRESET
#undef WSAENOBUFS
#undef WSAEISCONN
#undef WSAENOTCONN
#undef WSAESHUTDOWN
#undef WSAETOOMANYREFS
#undef WSAETIMEDOUT
#undef WSAECONNREFUSED
#undef WSAELOOP
#undef WSAENAMETOOLONG
#undef WSAEHOSTDOWN
#undef WSAEHOSTUNREACH
#undef WSAENOTEMPTY
#undef WSAEPROCLIM
#undef WSAEUSERS
#undef WSAEDQUOT
#undef WSAESTALE
#undef WSAEREMOTE
#undef WSASYSNOTREADY
#undef WSAVERNOTSUPPORTED
#undef WSANOTINITIALISED
#undef WSAEDISCON
#undef WSATYPE_NOT_FOUND
#undef WSAHOST_NOT_FOUND
#undef WSATRY_AGAIN
#undef WSANO_RECOVERY
#undef WSANO_DATA
#undef h_errno

namespace pxnet {

// The platform's own start-up record.
using TWSAData = WSADATA;

// Nothing to guard: Windows raises no signal for a vanished peer.
struct TSigPipeState {};

// The names shutdown takes elsewhere.
constexpr int SHUT_RD = SD_RECEIVE;
constexpr int SHUT_WR = SD_SEND;
constexpr int SHUT_RDWR = SD_BOTH;

#if !defined(_WIN64)
// The descriptor set goes to select unchanged: the same count and the
// same 64 handles as the system's own set.
static_assert(sizeof(SOCKET) == sizeof(TSocket), "a socket handle must be 32 bits");
static_assert(sizeof(TFDSet) == sizeof(fd_set) && offsetof(TFDSet, fd_array) == offsetof(fd_set, fd_array) &&
              FD_SETSIZE == FD_SETSIZE_PX);
#else
// 64-bit Windows has 64-bit socket handles of which only the low 32 bits
// are significant; the binding widens and narrows them (and the sets).
static_assert(FD_SETSIZE == FD_SETSIZE_PX);
#endif

}  // namespace pxnet
