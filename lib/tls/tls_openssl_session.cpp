// TSSLOpenSSL: context and connection set-up, the client and server
// handshakes, data transfer, shut-down and the error state; and the module
// start-up that installs the class.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "pxnet/iptext.h"
#include "openssl_binding.h"
#include "openssl_binding_values.h"
#include "pxnet/textutil.h"
#include "pxnet/tls_openssl.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

// The library writes to the socket with write(), which raises SIGPIPE when
// the peer has gone. A callback on the socket's BIO holds every write under
// a TSigPipeGuard, so a vanished peer becomes an error code as it does for
// plain sends, and reads that write nothing never touch the signal mask.
// Where the library cannot take the callback, each library call is
// guarded instead.
thread_local std::optional<TSigPipeGuard> WriteGuard;

long GuardSocketWrites(BIO* /*b*/, int oper, const char* /*argp*/, size_t /*len*/, int /*argi*/,
                       long /*argl*/, int ret, size_t* /*processed*/) {
  if (oper == BIO_CB_WRITE)
    WriteGuard.emplace();
  else if (oper == (BIO_CB_WRITE | BIO_CB_RETURN))
    WriteGuard.reset();
  return ret;
}

// Guards one library call when the socket's writes are not guarded.
class TCallGuard {
 public:
  explicit TCallGuard(bool Needed) {
    if (Needed) FGuard.emplace();
  }
  // A write the library began but never finished leaves nothing behind.
  ~TCallGuard() { WriteGuard.reset(); }

 private:
  std::optional<TSigPipeGuard> FGuard;
};

bool WantsRetry(int e) { return e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE; }

// The protocol version of a bound as the library's controls take it; 0
// for none.
long ProtocolVersion(TTLSVersion Version) {
  switch (Version) {
    case TV_TLSv1_0:
      return TLS1_VERSION;
    case TV_TLSv1_1:
      return TLS1_1_VERSION;
    case TV_TLSv1_2:
      return TLS1_2_VERSION;
    case TV_TLSv1_3:
      return TLS1_3_VERSION;
    default:
      return 0;
  }
}

std::string VersionText(TTLSVersion Version) {
  static const char* const kNames[] = {"", "1.0", "1.1", "1.2", "1.3"};
  return Version > TV_Default && Version <= TV_TLSv1_3 ? kNames[Version] : "";
}

// "1.2 to 1.3", "1.3 or later", "1.2 or earlier"; empty without bounds.
std::string AllowedVersionsText(const TSSLSettings& S) {
  const std::string Min = VersionText(S.MinTLSVersion);
  const std::string Max = VersionText(S.MaxTLSVersion);
  if (!Min.empty() && !Max.empty()) return Min + " to " + Max;
  if (!Min.empty()) return Min + " or later";
  if (!Max.empty()) return Max + " or earlier";
  return "";
}

// The handshake failed because the two sides share no protocol version.
bool IsVersionRefusal(int Code) {
  const unsigned long Reason = static_cast<unsigned long>(Code) & ERR_REASON_MASK;
  for (const unsigned long R : {SSL_R_NO_PROTOCOLS_AVAILABLE, SSL_R_VERSION_TOO_HIGH,
                                SSL_R_UNSUPPORTED_PROTOCOL, SSL_R_WRONG_SSL_VERSION,
                                SSL_R_VERSION_TOO_LOW, SSL_R_TLSV1_ALERT_PROTOCOL_VERSION})
    if (Reason == R) return true;
  return false;
}

// "[::1]" as the socket reports a bracketed tunnel target, "::1" as the
// certificate check wants it.
std::string WithoutBrackets(const std::string& Host) {
  if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']')
    return Host.substr(1, Host.size() - 2);
  return Host;
}

}  // namespace

// Every library call that may have to wait for the socket comes through
// here: it is repeated while the library asks for the socket to become
// readable or writable, each wait bounded by Timeout counted from the
// first.
template <class TCall>
TSSLOpenSSL::TCallOutcome TSSLOpenSSL::CallUntilDone(TCall&& Call, bool ReturnWhenIdle) {
  TCallOutcome Out;
  bool Waited = false;
  while (true) {
    {
      TCallGuard Guard(!FWritesGuarded);
      Out.Result = Call();
      Out.Errno = errno;
    }
    if (Out.Result > 0) {
      Out.Error = SSL_ERROR_NONE;
      return Out;
    }
    Out.Error = SslGetError(FSSL, Out.Result);
    if (!WantsRetry(Out.Error)) return Out;
    // Only a record begun is worth the layer's own wait; bytes read so far
    // stay buffered in the library for the next call.
    if (ReturnWhenIdle && !Waited && Out.Error == SSL_ERROR_WANT_READ && SslHasPending(FSSL) == 0) {
      Out.Idle = true;
      return Out;
    }
    if (!Waited) {
      Out.Waits = TTimeBudget(FSettings.Timeout);
      Waited = true;
    }
    const int Ready = WaitForSocket(
        Out.Error == SSL_ERROR_WANT_WRITE ? TWaitFor::Write : TWaitFor::Read, Out.Waits);
    if (Ready <= 0) {
      Out.TimedOut = Ready == 0;
      Out.WaitError = Ready == 0 ? 0 : WSAGetLastError();
      return Out;
    }
  }
}

template <class TCall>
int TSSLOpenSSL::Transfer(const char* What, int Len, TCall&& Call, bool ReturnWhenIdle) {
  FLastError = 0;
  FLastErrorDesc.clear();
  if (Len <= 0) return 0;
  if (FSSL == nullptr) {
    FLastError = SSL_ERROR_SSL;
    FLastErrorDesc = "no TLS connection";
    return -1;
  }
  ErrClearError();
  const TCallOutcome Out = CallUntilDone(Call, ReturnWhenIdle);
  if (Out.Result > 0) return Out.Result;
  if (Out.Idle) {
    FLastError = WSAEWOULDBLOCK;
    return -1;
  }
  if (Out.TimedOut || Out.WaitError != 0) {
    ReportWaitEnd(Out, What);
    return -1;
  }
  if (Out.Error == SSL_ERROR_ZERO_RETURN) return 0;
  errno = Out.Errno;
  ReportIoError(Out.Error, Out.Result);
  FLastError = Out.Error;
  return Out.Result;
}

TSSLOpenSSL::TSSLOpenSSL(TTCPBlockSocket* Value) : TCustomSSL(Value) {
  FSettings.Ciphers = "DEFAULT";
  // A client checks whom it talks to unless told not to.
  FSettings.VerifyCert = true;
}

TSSLOpenSSL::~TSSLOpenSSL() { DeInit(); }

std::string TSSLOpenSSL::LibVersion() { return SSLeayVersion(OPENSSL_VERSION); }

std::string TSSLOpenSSL::GetSSLVersion() {
  if (FSSL == nullptr) return "";
  return SslGetVersion(FSSL);
}

bool TSSLOpenSSL::SSLCheck() {
  FLastErrorDesc.clear();
  const unsigned long Code = ErrGetError();
  FLastError = static_cast<int>(Code);
  ErrClearError();
  if (FLastError == 0) return true;
  std::string Buffer(256, '\0');
  ErrErrorString(Code, Buffer, 256);
  FLastErrorDesc = Buffer;
  return false;
}

bool TSSLOpenSSL::Init(bool Server) {
  FLastErrorDesc.clear();
  FLastError = 0;
  FCtx = nullptr;
  const TSSLSettings& S = FSettings;
  const SSL_METHOD* Method = nullptr;
  switch (S.SSLType) {
    case LT_all:
      Method = SslMethodV23();
      break;
    case LT_SSLv2:
      Method = SslMethodV2();
      break;
    case LT_SSLv3:
      Method = SslMethodV3();
      break;
    case LT_TLSv1:
      Method = SslMethodTLSV1();
      break;
    default:
      return false;
  }
  FCtx = SslCtxNew(Method);
  if (FCtx == nullptr) {
    SSLCheck();
    return false;
  }
  SslCtxSetCipherList(FCtx, S.Ciphers);
  if (!SetVersionLimits()) return false;
  // A server asks clients for a certificate only when it has a CA of its
  // own to check them against. It then refuses a certificate that fails
  // the check but accepts a client that offers none; whoever serves must
  // look at the peer (GetPeerSubject) to tell the two apart.
  int Mode = SSL_VERIFY_NONE;
  if (S.VerifyCert && (!Server || !S.CertCAFile.empty())) Mode = SSL_VERIFY_PEER;
  SslCtxSetVerify(FCtx, Mode, nullptr);
  SslCtxSetDefaultPasswdCb(FCtx, &PasswordCallback);
  SslCtxSetDefaultPasswdCbUserdata(FCtx, static_cast<TCustomSSL*>(this));
  if (Server && S.CertificateFile.empty() && S.Certificate.empty() && S.PFXFile.empty() &&
      S.PFX.empty() && FSocket != nullptr) {
    CreateSelfSignedCert(FSocket->ResolveIPToName(FSocket->GetRemoteSinIP()));
  }
  if (!SetSSLKeys()) return false;
  if (!Server && S.VerifyCert && S.CertCAFile.empty()) {
    // Without trusted certificates every server fails the check, which
    // then says so; nothing to report here.
    SslCtxSetDefaultVerifyPaths(FCtx);
    ErrClearError();
  }
  FSSL = SslNew(FCtx);
  if (FSSL == nullptr) {
    SSLCheck();
    return false;
  }
  return true;
}

bool TSSLOpenSSL::SetVersionLimits() {
  const long Min = ProtocolVersion(FSettings.MinTLSVersion);
  const long Max = ProtocolVersion(FSettings.MaxTLSVersion);
  // Without a bound the library's own stays: a lower bound of 0 would
  // open the way to versions it leaves out by default.
  if ((Min == 0 || SslCtxCtrl(FCtx, SSL_CTRL_SET_MIN_PROTO_VERSION, Min, nullptr) == 1) &&
      (Max == 0 || SslCtxCtrl(FCtx, SSL_CTRL_SET_MAX_PROTO_VERSION, Max, nullptr) == 1))
    return true;
  if (SSLCheck()) FLastError = SSL_ERROR_SSL;
  FLastErrorDesc = "cannot limit the TLS versions to " + AllowedVersionsText(FSettings);
  return false;
}

bool TSSLOpenSSL::DeInit() {
  if (FSSL != nullptr) SslFree(FSSL);
  FSSL = nullptr;
  FWritesGuarded = false;
  if (FCtx != nullptr) {
    SslCtxFree(FCtx);
    FCtx = nullptr;
    ErrRemoveState(0);
  }
  RestoreHandleMode();
  FSSLEnabled = false;
  return true;
}

bool TSSLOpenSSL::Prepare(bool Server) {
  DeInit();
  if (Init(Server)) return true;
  DeInit();
  return false;
}

bool TSSLOpenSSL::Connect() {
  FSessionEstablished = false;
  if (FSocket == nullptr || FSocket->Socket() == INVALID_SOCKET) return false;
  if (!Prepare(false)) return false;
  if (!Handshake(false)) return false;
  if ((FSettings.VerifyCert && (GetVerifyCert() != 0 || !DoVerifyCert())) || !PeerKeyIsPinned()) {
    RestoreHandleMode();
    return false;
  }
  FSSLEnabled = true;
  FSessionEstablished = true;
  return true;
}

bool TSSLOpenSSL::Accept() {
  FSessionEstablished = false;
  if (FSocket == nullptr || FSocket->Socket() == INVALID_SOCKET) return false;
  if (!Prepare(true)) return false;
  if (!Handshake(true)) return false;
  FSSLEnabled = true;
  FSessionEstablished = true;
  return true;
}

std::string TSSLOpenSSL::VerifyHost() const {
  if (!FSettings.SNIHost.empty()) return WithoutBrackets(FSettings.SNIHost);
  return WithoutBrackets(FSocket->GetRemoteSinIP());
}

bool TSSLOpenSSL::SetVerifyHost() {
  const std::string Host = VerifyHost();
  X509_VERIFY_PARAM* Param = SslGet0Param(FSSL);
  int Ok = 0;
  if (Param != nullptr && !Host.empty()) {
    Ok = IsIP(Host) || IsIP6(Host) ? X509VerifyParamSet1IpAsc(Param, Host)
                                   : X509VerifyParamSet1Host(Param, Host);
  }
  if (Ok == 1) return true;
  if (SSLCheck()) FLastError = SSL_ERROR_SSL;
  FLastErrorDesc = "cannot check the server certificate against the host name \"" + Host + "\"";
  return false;
}

bool TSSLOpenSSL::Handshake(bool Server) {
  const int Handle = static_cast<int>(FSocket->Socket());
  if (SslSetFd(FSSL, Handle) < 1) {
    SSLCheck();
    return false;
  }
  if (!Server) {
    if (!FSettings.SNIHost.empty())
      SslCtrl(FSSL, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
              const_cast<char*>(FSettings.SNIHost.c_str()));
    if (FSettings.VerifyCert && !SetVerifyHost()) return false;
  }
  FWritesGuarded = BioSetCallbackEx(SslGetWbio(FSSL), &GuardSocketWrites);
  SetHandleNonBlocking();
  ErrClearError();
  const TCallOutcome Out =
      CallUntilDone([this, Server] { return Server ? SslAccept(FSSL) : SslConnect(FSSL); });
  if (Out.Result > 0) return true;
  if (Out.TimedOut || Out.WaitError != 0) {
    ReportWaitEnd(Out, "the TLS handshake");
  } else {
    errno = Out.Errno;
    ReportIoError(Out.Error, Out.Result);
    const long Verify = SslGetVerifyResult(FSSL);
    const std::string Allowed = AllowedVersionsText(FSettings);
    if (Verify != X509_V_OK)
      FLastErrorDesc = "certificate verify failed: " + X509VerifyCertErrorString(Verify);
    else if (!Allowed.empty() && IsVersionRefusal(FLastError))
      FLastErrorDesc += " (no TLS version in common with the peer; allowed here: " + Allowed + ")";
  }
  RestoreHandleMode();
  return false;
}

void TSSLOpenSSL::SetHandleNonBlocking() {
  RestoreHandleMode();
  const int Handle = static_cast<int>(FSocket->Socket());
  FHandleWasNonBlocking = HandleIsNonBlocking(Handle);
  if (!FHandleWasNonBlocking && !SetHandleBlocking(Handle, false)) return;
  FNonBlockHandle = Handle;
}

void TSSLOpenSSL::RestoreHandleMode() {
  if (FNonBlockHandle < 0) return;
  // A socket closed meanwhile (or replaced by another) is left alone.
  if (!FHandleWasNonBlocking && FSocket != nullptr &&
      FSocket->Socket() == static_cast<TSocket>(FNonBlockHandle)) {
    SetHandleBlocking(FNonBlockHandle, true);
  }
  FNonBlockHandle = -1;
}

int TSSLOpenSSL::WaitForSocket(TWaitFor What, const TTimeBudget& Waits) {
  // The socket's wait deadline holds inside the TLS layer too.
  const int Remaining = FSocket->WaitBudget().Cap(Waits.Left());
  TFDSet Set;
  FD_SET(FSocket->Socket(), Set);
  return What == TWaitFor::Read ? WaitForSockets(&Set, nullptr, Remaining)
                                : WaitForSockets(nullptr, &Set, Remaining);
}

void TSSLOpenSSL::ReportWaitEnd(const TCallOutcome& Out, const std::string& What) {
  if (Out.TimedOut) {
    ReportTimeout(What, Out.Waits);
    return;
  }
  // The wait itself failed: its own error says why.
  ErrClearError();
  FLastError = Out.WaitError;
  FLastErrorDesc = GetErrorDesc(Out.WaitError) + " while waiting for the socket in " + What;
}

void TSSLOpenSSL::ReportTimeout(const std::string& What, const TTimeBudget& Waits) {
  ErrClearError();
  FLastError = WSAETIMEDOUT;
  // What was waited, which a deadline of the socket may have cut short of
  // this layer's own limit.
  FLastErrorDesc = "Connection timed out: no answer within " +
                   std::to_string(Waits.Spent()) + " ms in " + What;
}

void TSSLOpenSSL::ReportIoError(int e, int r) {
  const int SavedErrno = errno;
  if (!SSLCheck()) return;  // the library said why
  FLastError = e;
  if (e == SSL_ERROR_SYSCALL && r < 0 && SavedErrno != 0)
    FLastErrorDesc = std::strerror(SavedErrno);
  else if (e == SSL_ERROR_SYSCALL)
    FLastErrorDesc = "the peer closed the connection inside the TLS layer";
  else
    FLastErrorDesc = "TLS failure " + std::to_string(e);
}

int TSSLOpenSSL::SendBuffer(const void* Buffer, int Len) {
  return Transfer("sending", Len, [&] { return SslWrite(FSSL, Buffer, Len); });
}

int TSSLOpenSSL::RecvBuffer(void* Buffer, int Len) {
  return Transfer("receiving", Len, [&] { return SslRead(FSSL, Buffer, Len); });
}

int TSSLOpenSSL::RecvBufferNoWait(void* Buffer, int Len) {
  return Transfer("receiving", Len, [&] { return SslRead(FSSL, Buffer, Len); }, true);
}

int TSSLOpenSSL::WaitingData() {
  if (FSSL == nullptr) return 0;
  return SslPending(FSSL);
}

bool TSSLOpenSSL::Shutdown() {
  if (FSSL != nullptr) {
    TCallGuard Guard(!FWritesGuarded);
    ErrClearError();
    SslShutdown(FSSL);
    ErrClearError();
  }
  DeInit();
  return true;
}

bool TSSLOpenSSL::BiShutdown() {
  if (FSSL != nullptr) {
    ErrClearError();
    const auto Shut = [this] { return SslShutdown(FSSL); };
    // 0: our close notification is out, the peer's not yet in. It may take
    // a while; it is waited for as long as any other record.
    if (CallUntilDone(Shut).Result == 0) {
      pxnet::shutdown(FSocket->Socket(), SHUT_WR);
      CallUntilDone(Shut);
    }
    ErrClearError();
  }
  DeInit();
  return true;
}

TSSLClass SSLOpenSSLClass() {
  return [](TTCPBlockSocket* Socket) -> std::unique_ptr<TCustomSSL> {
    return std::make_unique<TSSLOpenSSL>(Socket);
  };
}

void TlsOpenSSLStartup() {
  if (InitSSLInterface()) SSLImplementation() = SSLOpenSSLClass();
}

void TlsOpenSSLShutdown() {
  SSLImplementation() = SSLNoneClass();
  DestroySSLInterface();
}

}  // namespace pxnet
