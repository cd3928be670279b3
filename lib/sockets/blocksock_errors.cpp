// Error texts and the publication of a socket's error state.
#include <map>

#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

// Turns error codes into texts and keeps a socket's code, text and closed-by-peer flag in step.
// SockCheck records the outcome of a system call quietly; ExceptCheck then fetches the text
// through GetErrorDescEx and publishes it, so callers use them in that order. Publishing reports
// HR_Error and, with FRaiseExcept set, throws. The TCP class has its own text lookup, which can
// put an SSL or local-socket message in place of the general one.
std::string GetErrorDesc(int ErrorCode) {
  if (ErrorCode == 0) return std::string();  // the common case, asked after every operation
  // Built once, on the first nonzero code. Where a platform gives two of these names the same
  // number, the map keeps one entry, while a switch would not compile.
  static const std::map<int, const char*> kTexts = {
      {0, ""},
      {WSAEINTR, "Interrupted system call"},
      {WSAEBADF, "Bad file number"},
      {WSAEACCES, "Permission denied"},
      {WSAEFAULT, "Bad address"},
      {WSAEINVAL, "Invalid argument"},
      {WSAEMFILE, "Too many open files"},
      {WSAEWOULDBLOCK, "Operation would block"},
      {WSAEINPROGRESS, "Operation now in progress"},
      {WSAEALREADY, "Operation already in progress"},
      {WSAENOTSOCK, "Socket operation on nonsocket"},
      {WSAEDESTADDRREQ, "Destination address required"},
      {WSAEMSGSIZE, "Message too long"},
      {WSAEPROTOTYPE, "Protocol wrong type for Socket"},
      {WSAENOPROTOOPT, "Protocol not available"},
      {WSAEPROTONOSUPPORT, "Protocol not supported"},
      {WSAESOCKTNOSUPPORT, "Socket not supported"},
      {WSAEOPNOTSUPP, "Operation not supported on Socket"},
      {WSAEPFNOSUPPORT, "Protocol family not supported"},
      {WSAEAFNOSUPPORT, "Address family not supported"},
      {WSAEADDRINUSE, "Address already in use"},
      {WSAEADDRNOTAVAIL, "Can't assign requested address"},
      {WSAENETDOWN, "Network is down"},
      {WSAENETUNREACH, "Network is unreachable"},
      {WSAENETRESET, "Network dropped connection on reset"},
      {WSAECONNABORTED, "Software caused connection abort"},
      {WSAECONNRESET, "Connection reset by peer"},
      {WSAENOBUFS, "No Buffer space available"},
      {WSAEISCONN, "Socket is already connected"},
      {WSAENOTCONN, "Socket is not connected"},
      {WSAESHUTDOWN, "Can't send after Socket shutdown"},
      {WSAETOOMANYREFS, "Too many references:can't splice"},
      {WSAETIMEDOUT, "Connection timed out"},
      {WSAECONNREFUSED, "Connection refused"},
      {WSAELOOP, "Too many levels of symbolic links"},
      {WSAENAMETOOLONG, "File name is too long"},
      {WSAEHOSTDOWN, "Host is down"},
      {WSAEHOSTUNREACH, "No route to host"},
      {WSAENOTEMPTY, "Directory is not empty"},
      {WSAEPROCLIM, "Too many processes"},
      {WSAEUSERS, "Too many users"},
      {WSAEDQUOT, "Disk quota exceeded"},
      {WSAESTALE, "Stale NFS file handle"},
      {WSAEREMOTE, "Too many levels of remote in path"},
      {WSASYSNOTREADY, "Network subsystem is unusable"},
      {WSAVERNOTSUPPORTED, "Winsock DLL cannot support this application"},
      {WSANOTINITIALISED, "Winsock not initialized"},
      {WSAEDISCON, "Disconnect"},
      {WSAHOST_NOT_FOUND, "Host not found"},
      {WSATRY_AGAIN, "Non authoritative - host not found"},
      {WSANO_RECOVERY, "Non recoverable error"},
      {WSANO_DATA, "Valid name, no data record of requested type"},
  };
  auto it = kTexts.find(ErrorCode);
  if (it != kTexts.end()) return it->second;
  // An unlisted code keeps its number in the text, as in "Other Winsock error (12345)".
  return "Other Winsock error (" + std::to_string(ErrorCode) + ")";
}

void TBlockSocket::ResetLastError() {
  FLastError = 0;
  FLastErrorDesc.clear();
  FClosedByPeer = false;
}

// Only SOCKET_ERROR counts as failure; a byte count such as 0 or 5 leaves the error at 0. Call it
// straight after the system call, since another one could replace the code that WSAGetLastError
// gives. The return value is the error code, not SockResult.
int TBlockSocket::SockCheck(int SockResult) {
  ResetLastError();
  if (SockResult == SOCKET_ERROR) {
    FLastError = WSAGetLastError();
    FLastErrorDesc = GetErrorDescEx();
  }
  return FLastError;
}

void TBlockSocket::SetLastError(int Code) {
  // Another error is no longer the peer's close.
  if (Code != FLastError) FClosedByPeer = false;
  FLastError = Code;
  ExceptCheck();
}

void TBlockSocket::SetLastError(int Code, const std::string& Desc) {
  // For a code already held only the text changes, with no further HR_Error or exception.
  if (Code == FLastError) {
    FLastErrorDesc = Desc;
    return;
  }
  FClosedByPeer = false;
  FLastError = Code;
  PublishLastError(Desc);
}

void TBlockSocket::ExceptCheck() { PublishLastError(GetErrorDescEx()); }

void TBlockSocket::PublishLastError(const std::string& Desc) {
  FLastErrorDesc = Desc;
  // Would-block and in-progress are ordinary states of a non-blocking socket: code and text are
  // kept, but nothing is reported or thrown.
  if (FLastError == 0 || FLastError == WSAEINPROGRESS || FLastError == WSAEWOULDBLOCK) return;
  // Reported before the throw, so the hook hears of the error either way. Where WSAECONNREFUSED is
  // 10061 the value is "10061,Connection refused"; some texts hold commas themselves, so split at
  // the first one.
  DoStatus(HR_Error, std::to_string(FLastError) + "," + FLastErrorDesc);
  if (FRaiseExcept) {
    throw ESocketError("pxnet TCP/IP Socket error " + std::to_string(FLastError) + ": " +
                           FLastErrorDesc,
                       FLastError, FLastErrorDesc);
  }
}

std::string TBlockSocket::GetErrorDescEx() { return GetErrorDesc(FLastError); }

std::string TTCPBlockSocket::GetErrorDescEx() {
  // The code alone does not prove an SSL failure; without an error recorded in FSSL the general
  // text is used.
  if (FLastError == WSASYSNOTREADY && FSSL && FSSL->LastError() != 0) return FSSL->LastErrorDesc();
  // The stored text is valid only for the code it was made for. ConnectFirstHop resets that code
  // to 0, and the test for nonzero keeps it from matching success.
  if (FLastError != 0 && FLastError == FLocalFailureCode) return FLocalFailureDesc;
  return TBlockSocket::GetErrorDescEx();
}

}  // namespace pxnet
