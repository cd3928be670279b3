// A TCP socket through a SOCKS proxy: connecting, listening and accepting
// with the proxy's bind command, and the address readers that report the
// proxy's side and the far end instead of the connection to the proxy.
#include "pxnet/blocksock.h"

namespace pxnet {

namespace {

bool IsAnyAddress(const std::string& IP) {
  return IP.empty() || IP == cAnyHost || IP == "::" || IP == c6AnyHost;
}

}  // namespace

void TTCPBlockSocket::ForgetProxiedPeer() {
  FUsingSocks = false;
  FHTTPTunnel = false;
  FLocalPeer = false;
}

void TTCPBlockSocket::SetSocket(TSocket Value) {
  ForgetProxiedPeer();
  TSocksBlockSocket::SetSocket(Value);
}

void TTCPBlockSocket::SocksDoConnect(const std::string& IP, const std::string& Port) {
  if (!SocksFieldsFit(IP)) {
    // Refused before the proxy hears anything of it.
    ResetLastError();
    FLastError = WSAEINVAL;
  } else {
    ConnectFirstHop(FSocksIP, FSocksPort);
    if (FLastError == 0) {
      const bool Granted = SocksOpen() && SocksRequest(1, IP, Port) && SocksResponse();
      if (!Granted && FLastError == 0) FLastError = WSASYSNOTREADY;
      FSocksLocalIP = FSocksResponseIP;
      FSocksLocalPort = FSocksResponsePort;
      FSocksRemoteIP = IP;
      FSocksRemotePort = Port;
    }
  }
  ExceptCheck();
  DoStatus(HR_Connect, IP + ":" + Port);
}

void TTCPBlockSocket::SocksListen() {
  // The address announced in the bind request: where this socket was
  // bound, or this host's name when it was bound to every interface.
  std::string LocalIP = TBlockSocket::GetLocalSinIP();
  if (IsAnyAddress(LocalIP)) LocalIP = LocalName();
  const std::string LocalPort = std::to_string(TBlockSocket::GetLocalSinPort());
  if (!SocksFieldsFit(LocalIP)) {
    ResetLastError();
    FLastError = WSAEINVAL;
  } else {
    ConnectFirstHop(FSocksIP, FSocksPort);
    // An unreachable proxy keeps its own error.
    if (FLastError == 0) {
      const bool Granted = SocksOpen() && SocksRequest(2, LocalIP, LocalPort) && SocksResponse();
      if (!Granted && FLastError == 0) FLastError = WSANO_RECOVERY;
    }
    FSocksLocalIP = IsAnyAddress(FSocksResponseIP) ? FSocksIP : FSocksResponseIP;
    FSocksLocalPort = FSocksResponsePort;
    FSocksRemoteIP.clear();
    FSocksRemotePort.clear();
  }
  ExceptCheck();
  DoStatus(HR_Listen, "");
}

TSocket TTCPBlockSocket::SocksAccept() {
  // The proxy's second reply names the peer that connected.
  if (!SocksResponse() && FLastError == 0) FLastError = WSANO_RECOVERY;
  FSocksRemoteIP = FSocksResponseIP;
  FSocksRemotePort = FSocksResponsePort;
  ExceptCheck();
  DoStatus(HR_Accept, "");
  // The accepted stream is this socket's own connection to the proxy; a
  // failure must not look like a handle.
  return FLastError == 0 ? FSocket : INVALID_SOCKET;
}

std::string TTCPBlockSocket::GetLocalSinIP() {
  if (FUsingSocks) return FSocksLocalIP;
  return TBlockSocket::GetLocalSinIP();
}

std::string TTCPBlockSocket::GetRemoteSinIP() {
  if (FUsingSocks) return FSocksRemoteIP;
  if (FHTTPTunnel) return FHTTPTunnelRemoteIP;
  if (FLocalPeer) return LocalSocketShown();
  return TBlockSocket::GetRemoteSinIP();
}

int TTCPBlockSocket::GetLocalSinPort() {
  if (FUsingSocks) return StrToIntDef(FSocksLocalPort, 0);
  return TBlockSocket::GetLocalSinPort();
}

int TTCPBlockSocket::GetRemoteSinPort() {
  // The target port as given to Connect may be a service name.
  if (FUsingSocks) return FSocksRemotePort.empty() ? 0 : ResolvePort(FSocksRemotePort);
  if (FHTTPTunnel) return StrToIntDef(FHTTPTunnelRemotePort, 0);
  return TBlockSocket::GetRemoteSinPort();
}

}  // namespace pxnet
