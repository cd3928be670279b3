// The TCP socket's connect to a local (Unix domain) socket in place of
// the host and port it is given.
#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

std::string LocalFailureText(int Code, const std::string& Shown, size_t Length) {
  switch (Code) {
    case WSAEADDRNOTAVAIL:
      return "No such local socket: " + Shown;
    case WSAENOTSOCK:
      return Shown + " is not a stream socket";
    case WSAENAMETOOLONG:
      return "Local socket path too long (" + std::to_string(Length) + " bytes, at most " +
             std::to_string(LocalPathRoom()) + "): " + Shown;
    default:
      return GetErrorDesc(Code) + " (local socket " + Shown + ")";
  }
}

}  // namespace

void TTCPBlockSocket::ConnectFirstHop(const std::string& IP, const std::string& Port) {
  FLocalFailureCode = 0;
  if (FLocalSocketPath.empty())
    TBlockSocket::Connect(IP, Port);
  else
    ConnectLocal();
}

std::string TTCPBlockSocket::LocalSocketShown() const {
  return FLocalSocketAbstract ? "@" + FLocalSocketPath : FLocalSocketPath;
}

void TTCPBlockSocket::ConnectLocal() {
  // A socket made beforehand, by a Bind to an IP interface, cannot reach
  // a local one: one of the local family takes its place.
  if (FSocket != INVALID_SOCKET) AbortSocket();
  if (BeginCreateSocket()) {
    FIP6Used = false;
    AdoptCreatedSocket(LocalSocket(GetSocketType()), "Local");
  }
  if (FLastError == 0) {
    // Unless a set-up that began earlier holds the connect limit, this
    // connect starts it; a deadline of the socket bounds it as well.
    const TConnectionSetUp SetUp(*this);
    const int Limit = FWaitBudget.Cap(-1);
    SockCheck(pxnet::ConnectLocal(FSocket, FLocalSocketPath, FLocalSocketAbstract, Limit));
  }
  if (FLastError == 0) {
    FLocalPeer = true;
  } else {
    FLocalFailureCode = FLastError;
    FLocalFailureDesc = LocalFailureText(FLastError, LocalSocketShown(), FLocalSocketPath.size());
  }
  // The address records hold no path: neither end reads as an address.
  FLocalSin = TVarSin{};
  FRemoteSin = TVarSin{};
  ClearBuffer();
  FLastCR = false;
  FLastLF = false;
  ExceptCheck();
  DoStatus(HR_Connect, LocalSocketShown());
}

}  // namespace pxnet
