// Socket objects: construction, addressing, creation, connect, bind,
// listen, accept and close.
#include "pxnet/blocksock.h"

#include "pxnet/iptext.h"
#include "sockapi_binding.h"

namespace pxnet {

// Takes a socket object from address text to an open connection or listener and back to closed.
// SetSin resolves the text, the socket is made in the family that came out, queued options are
// applied, and the system call follows. Creation is lazy: Connect and Bind make the socket
// themselves when there is none. FLastError links the steps: the connect or bind is tried only
// while it is 0, and ExceptCheck then publishes the result and may throw. The TCP class adds the
// choice of proxy, one shared connect budget and an orderly shutdown around these steps.
int FamilyToAF(TSocketFamily f) {
  switch (f) {
    case SF_IP4:
      return AF_INET;
    case SF_IP6:
      return AF_INET6;
    default:
      return AF_UNSPEC;
  }
}

TBlockSocket::TBlockSocket() : TBlockSocket(std::string()) {}

TBlockSocket::TBlockSocket(const std::string&) { EnsureNetModules(); }

TBlockSocket::~TBlockSocket() {
  // A derived class has closed its own way already; whatever is still
  // open is closed through the generic path.
  if (FSocket != INVALID_SOCKET) TBlockSocket::CloseSocket();
}

// FFamilySave keeps the caller's choice, which AbortSocket puts back into FFamily on close.
void TBlockSocket::SetFamily(TSocketFamily Value) {
  FFamily = Value;
  FFamilySave = Value;
}

void TBlockSocket::SetSocket(TSocket Value) {
  FRecvCounter = 0;
  FSendCounter = 0;
  FSocket = Value;
  FD_ZERO(FFDSet);
  FD_SET(FSocket, FFDSet);
  // The addresses are fetched first because FIP6Used is read from the remote record.
  GetSins();
  FIP6Used = FRemoteSin.family() == AF_INET6;
}

void TBlockSocket::SetSin(TVarSin& Sin, const std::string& IP, const std::string& Port) {
  DoStatus(HR_ResolvingBegin, IP + ":" + Port);
  ResetLastError();
  TSocketFamily f = FFamily;
  if (FSocket == INVALID_SOCKET && FFamily == SF_Any) {
    if (IsIP(IP))
      f = SF_IP4;
    else if (IsIP6(IP))
      f = SF_IP6;
  }
  FLastError = SetVarSin(Sin, IP, Port, FamilyToAF(f), GetSocketProtocol(), GetSocketType(),
                         FPreferIP4);
  DoStatus(HR_ResolvingEnd, GetSinIP(Sin) + ":" + std::to_string(GetSinPort(Sin)));
}

std::string TBlockSocket::GetSinIP(const TVarSin& Sin) const { return pxnet::GetSinIP(Sin); }

int TBlockSocket::GetSinPort(const TVarSin& Sin) const { return pxnet::GetSinPort(Sin); }

void TBlockSocket::GetSinLocal() {
  if (FSocket != INVALID_SOCKET) GetSockName(FSocket, FLocalSin);
}

void TBlockSocket::GetSinRemote() {
  if (FSocket != INVALID_SOCKET) GetPeerName(FSocket, FRemoteSin);
}

void TBlockSocket::GetSins() {
  GetSinLocal();
  GetSinRemote();
}

std::string TBlockSocket::GetLocalSinIP() { return GetSinIP(FLocalSin); }
std::string TBlockSocket::GetRemoteSinIP() { return GetSinIP(FRemoteSin); }
int TBlockSocket::GetLocalSinPort() { return GetSinPort(FLocalSin); }
int TBlockSocket::GetRemoteSinPort() { return GetSinPort(FRemoteSin); }

bool TBlockSocket::BeginCreateSocket() {
  FStopFlag = false;
  FRecvCounter = 0;
  FSendCounter = 0;
  ResetLastError();
  // An existing socket is kept, so a second creation cannot leak its handle. The stop flag,
  // counters and last error are reset even then.
  if (FSocket != INVALID_SOCKET) return false;
  ClearBuffer();
  FBinded = false;
  return true;
}

void TBlockSocket::AdoptCreatedSocket(TSocket Made, const char* Kind) {
  FSocket = Made;
  if (FSocket == INVALID_SOCKET) FLastError = WSAGetLastError();
  FD_ZERO(FFDSet);
  FD_SET(FSocket, FFDSet);
  ExceptCheck();
  DoStatus(HR_SocketCreate, Kind);
  // Options queued before there was a handle go on now, ahead of the user's create hook and of the
  // caller's connect or bind. Address reuse, for one, has to be set before the bind.
  ProcessDelayedOptions();
  DoCreateSocket();
}

void TBlockSocket::InternalCreateSocket(const TVarSin& Sin) {
  if (!BeginCreateSocket()) return;
  // Set before the options are applied, because SetDelayedOption picks the IPv6 or IPv4 form of
  // the TTL and multicast options by it.
  FIP6Used = Sin.family() == AF_INET6;
  AdoptCreatedSocket(pxnet::socket(Sin.family(), GetSocketType(), GetSocketProtocol()),
                     FIP6Used ? "IPv6" : "IPv4");
}

void TBlockSocket::InternalConnect(const std::string& IP, const std::string& Port) {
  TVarSin Sin{};
  SetSin(Sin, IP, Port);
  if (FLastError == 0) {
    if (FSocket == INVALID_SOCKET) InternalCreateSocket(Sin);
    // A socket that could not be made keeps the reason as the error.
    if (FLastError == 0) {
      // Unless a set-up that began earlier holds the connect limit, this
      // connect starts it; a deadline of the socket bounds it as well.
      const TConnectionSetUp SetUp(*this);
      // A negative result selects the plain connect. From 0 up it is passed on as a bound, so 0
      // counts as a limit and not as none.
      const int Limit = FWaitBudget.Cap(-1);
      SockCheck(Limit >= 0 ? ConnectWithin(Sin, Limit) : pxnet::Connect(FSocket, Sin));
    }
    if (FLastError == 0) GetSins();
    // Buffered bytes and a pending CR or LF from an earlier connection must not be taken for the
    // start of this one.
    ClearBuffer();
    FLastCR = false;
    FLastLF = false;
  }
  ExceptCheck();
  DoStatus(HR_Connect, IP + ":" + Port);
}

void TBlockSocket::Connect(const std::string& IP, const std::string& Port) {
  InternalConnect(IP, Port);
}

void TBlockSocket::Bind(const std::string& IP, const std::string& Port) {
  ResetLastError();
  // Nothing specific is asked for, so no socket is made. One made here would already have a
  // family, before a later Connect could pick it from its target.
  if (FSocket == INVALID_SOCKET && FFamily == SF_Any && IP == cAnyHost && Port == "0") return;
  TVarSin Sin{};
  SetSin(Sin, IP, Port);
  if (FLastError == 0) {
    if (FSocket == INVALID_SOCKET) InternalCreateSocket(Sin);
    if (FLastError == 0) SockCheck(pxnet::Bind(FSocket, Sin));
    // Read back from the system, since a requested port of 0 is replaced by one the system picks.
    GetSinLocal();
    ClearBuffer();
    FBinded = true;
  }
  ExceptCheck();
  DoStatus(HR_Bind, IP + ":" + Port);
}

void TBlockSocket::InternalListen() {
  SockCheck(pxnet::listen(FSocket, SOMAXCONN));
  GetSins();
  ExceptCheck();
  DoStatus(HR_Listen, "");
}

void TBlockSocket::Listen() { InternalListen(); }

TSocket TBlockSocket::InternalAccept() {
  // FSocket goes on listening. The new handle is only returned, so the caller has to close it or
  // hand it to another socket object.
  TSocket Result = pxnet::Accept(FSocket, FRemoteSin);
  // A failed accept is recorded, so that LastError does not read as success.
  if (Result == INVALID_SOCKET)
    SockCheck(SOCKET_ERROR);
  else
    ResetLastError();
  ExceptCheck();
  DoStatus(HR_Accept, "");
  return Result;
}

TSocket TBlockSocket::Accept() { return InternalAccept(); }

// Without a handle only the close itself is skipped: queued options are still dropped, the family
// goes back to the caller's choice and HR_SocketClose is reported again.
void TBlockSocket::AbortSocket() {
  if (FSocket != INVALID_SOCKET) closesocket(FSocket);
  FSocket = INVALID_SOCKET;
  FDelayedOptions.clear();
  FFamily = FFamilySave;
  DoStatus(HR_SocketClose, "");
}

void TBlockSocket::CloseSocket() { AbortSocket(); }

TSocksBlockSocket::TSocksBlockSocket() = default;

TTCPBlockSocket::TTCPBlockSocket() : TTCPBlockSocket(SSLImplementation()) {}

// The factory gets this object while it is still under construction, so it must not count on
// anything a derived class adds.
TTCPBlockSocket::TTCPBlockSocket(const TSSLClass& SSLClass) { FSSL = SSLClass(this); }

int TTCPBlockSocket::GetSocketType() { return SOCK_STREAM; }
int TTCPBlockSocket::GetSocketProtocol() { return IPPROTO_TCP; }

TTCPBlockSocket::~TTCPBlockSocket() {
  // Closed here, while FSSL still exists for the shutdown; the base destructor then finds no open
  // handle.
  CloseSocket();
  FSSL.reset();
}

void TTCPBlockSocket::CloseSocket() {
  // SSL goes first, because its closing message needs the sending side that the next step shuts.
  if (FSSL && FSSL->SSLEnabled()) FSSL->Shutdown();
  if (FSocket != INVALID_SOCKET && FLastError == 0) {
    pxnet::shutdown(FSocket, SHUT_WR);
    Purge();
  }
  TBlockSocket::CloseSocket();
}

void TTCPBlockSocket::Connect(const std::string& IP, const std::string& Port) {
  ForgetProxiedPeer();
  // One budget for the connect and a proxy's whole negotiation.
  const TConnectionSetUp SetUp(*this);
  // A SOCKS proxy wins when an HTTP tunnel is set as well. With neither, ConnectFirstHop goes to
  // the target, or to the local socket if a path is set.
  if (!FSocksIP.empty())
    SocksDoConnect(IP, Port);
  else if (!FHTTPTunnelIP.empty())
    HTTPTunnelDoConnect(IP, Port);
  else
    ConnectFirstHop(IP, Port);
  // The hook runs after any proxy negotiation, and not at all after a failure.
  if (FLastError == 0) DoAfterConnect();
}

void TTCPBlockSocket::Listen() {
  ForgetProxiedPeer();
  // Through a proxy: the connect to it and the bind's first reply.
  const TConnectionSetUp SetUp(*this);
  if (!FSocksIP.empty())
    SocksListen();
  else
    TBlockSocket::Listen();
}

TSocket TTCPBlockSocket::Accept() { return FUsingSocks ? SocksAccept() : TBlockSocket::Accept(); }

void TTCPBlockSocket::SSLDoConnect() {
  // Alone it has the connect limit to itself; inside a client's connect
  // it shares the connection's.
  const TConnectionSetUp Handshake(*this);
  ResetLastError();
  if (!FSSL->Connect()) FLastError = SSLFailureCode();
  ExceptCheck();
}

void TTCPBlockSocket::DoAfterConnect() {
  if (FOnAfterConnect) FOnAfterConnect(this);
}

}  // namespace pxnet
