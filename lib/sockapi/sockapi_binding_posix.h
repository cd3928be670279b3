// The POSIX part of the socket binding's header: the system's socket
// headers, and the records the Windows socket interface has that a POSIX
// system does not. Included by sockapi_binding.h only.
#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstdint>

// The C library's calls and the binding's adapters use the platform's
// ordinary calling convention.
#define PXNET_SOCKAPI_CALL

namespace pxnet {

// The start-up record; the binding fills it itself.
struct TWSAData {
  uint16_t wVersion = 0;
  uint16_t wHighVersion = 0;
  char szDescription[257] = {};
  char szSystemStatus[129] = {};
  uint16_t iMaxSockets = 0;
  uint16_t iMaxUdpDg = 0;
  char* lpVendorInfo = nullptr;
};

// What TSigPipeGuard keeps: the SIGPIPE set and the mask it replaced.
struct TSigPipeState {
  sigset_t Pipe{};
  sigset_t Old{};
  bool Active = false;
};

// The C library's connect as bound (null when it is not), without the
// adapter's wait for an interrupted connect to go on: a local connect
// that a signal interrupts was never made, and is made again.
using TRawConnect = int (*)(int, const sockaddr*, socklen_t);
TRawConnect RawConnect();

// Translations into the Windows socket numbering.
int ErrnoToWSA(int Errno);
int EaiToWSA(int Eai);
int HErrnoToWSA(int HErrno);

}  // namespace pxnet
