// The TLS layer over OpenSSL: one TSSLOpenSSL per TCP socket, running the
// client or server handshake over the socket's handle, moving data through
// the TLS layer, loading certificates and keys, making a self-signed
// certificate for a server without one, and answering questions about the
// peer's certificate and the cipher in use.
//
// OpenSSL is reached only through the library's run-time binding of it;
// pxnet/tls_library.h has what programs set and ask about the loading.
//
// Differences from a bare OpenSSL session that users rely on:
// - A client verifies the server: VerifyCert is true on a new object, the
//   chain is checked against CertCAFile when set, else against the
//   platform's trusted certificates (SSL_CERT_FILE / SSL_CERT_DIR apply),
//   and the certificate must name the host the connection was made for
//   (SNIHost, else the socket's remote address, an IP literal being
//   checked as an address). SetVerifyCert(false) turns both checks off;
//   PinnedPublicKeys, when set, are checked whatever VerifyCert says.
// - MinTLSVersion and MaxTLSVersion bound the handshake on both sides; a
//   peer outside them fails it, and LastErrorDesc names the bounds.
// - A server asks clients for certificates only when VerifyCert is true
//   and CertCAFile is set; then a client without an acceptable certificate
//   is refused. The default server demands nothing.
// - Every wait inside the TLS layer (handshake, a partly received record,
//   a full send buffer, a two-way shutdown) is bounded by Timeout; when it
//   runs out the operation fails with LastError 10060.
// - While a TLS connection is up the socket's handle is in non-blocking
//   mode; DeInit puts the handle back as it found it.
#pragma once

#include <cstdint>
#include <string>

#include "pxnet/blocksock.h"
#include "pxnet/export.h"
#include "pxnet/tls_library.h"

// The TLS library's connection and context, by their own structure tags.
struct ssl_st;
struct ssl_ctx_st;

namespace pxnet {

using SSL = ::ssl_st;
using SSL_CTX = ::ssl_ctx_st;

class PXNET_API TSSLOpenSSL : public TCustomSSL {
 public:
  explicit TSSLOpenSSL(TTCPBlockSocket* Value);
  ~TSSLOpenSSL() override;

  bool CreateSelfSignedCert(const std::string& Host) override;
  std::string LibVersion() override;
  std::string LibName() override { return "tls_openssl"; }
  bool Connect() override;
  bool Accept() override;
  bool Shutdown() override;
  bool BiShutdown() override;
  int SendBuffer(const void* Buffer, int Len) override;
  int RecvBuffer(void* Buffer, int Len) override;
  int RecvBufferNoWait(void* Buffer, int Len) override;
  int WaitingData() override;
  std::string GetSSLVersion() override;
  std::string GetPeerSubject() override;
  int GetPeerSerialNo() override;
  std::string GetPeerIssuer() override;
  std::string GetPeerSubjectFields() override;
  std::string GetPeerIssuerFields() override;
  std::string GetPeerNotBefore() override;
  std::string GetPeerNotAfter() override;
  std::string GetPeerName() override;
  uint32_t GetPeerNameHash() override;
  // The 16 raw bytes of the MD5 digest of the peer's certificate.
  std::string GetPeerFingerprint() override;
  // The library's text dump of the peer's certificate, lines ending CR LF.
  std::string GetCertInfo() override;
  // The pin of the peer's public key: the SHA-256 digest (32 raw bytes) of
  // its DER SubjectPublicKeyInfo, as PinnedPublicKeys holds pins.
  std::string GetPeerPublicKeyPin();
  std::string GetCipherName() override;
  int GetCipherBits() override;
  int GetCipherAlgBits() override;
  int GetVerifyCert() override;
  std::string GetVerifyCertText() override;
  std::string GetALPNProtocol() override;

  bool Init(bool Server);
  bool DeInit();
  bool Prepare(bool Server);
  // Moves the first queued library error into LastError/LastErrorDesc;
  // true when there was none.
  bool SSLCheck();
  // Loads the certificate, key, CA and PKCS #12 settings into the context.
  bool SetSSLKeys();
  bool LoadPFX(const std::string& pfxdata);

  SSL* Ssl() const { return FSSL; }
  SSL_CTX* Ctx() const { return FCtx; }

 private:
  enum class TWaitFor { Read, Write };
  // How a library call ended after CallUntilDone: its last result, the
  // library's error code for it (none on success), errno right after it,
  // whether a wait ran out (Waits: Timeout, from the first wait on), and whether
  // it returned without waiting since nothing of a record was there.
  struct TCallOutcome {
    int Result = 0;
    int Error = 0;
    int Errno = 0;
    bool TimedOut = false;
    // The error of a wait for the socket that failed, else 0.
    int WaitError = 0;
    TTimeBudget Waits;
    bool Idle = false;
  };
  // ReturnWhenIdle: a first read that finds nothing of a record returns at
  // once instead of waiting.
  template <class TCall>
  TCallOutcome CallUntilDone(TCall&& Call, bool ReturnWhenIdle = false);
  // A read or write: What names it in a time-out's message.
  template <class TCall>
  int Transfer(const char* What, int Len, TCall&& Call, bool ReturnWhenIdle = false);
  bool Handshake(bool Server);
  bool SetVersionLimits();
  // True without pins, or when the peer's key is one of them.
  bool PeerKeyIsPinned();
  // The host the peer's certificate must name: SNIHost, else the socket's
  // remote address.
  std::string VerifyHost() const;
  bool SetVerifyHost();
  void SetHandleNonBlocking();
  void RestoreHandleMode();
  // Waits until the socket is ready for the library's retry, at most what
  // Waits and the socket's wait deadline leave. The count of ready
  // sockets, 0 when the time ran out, SOCKET_ERROR when the wait failed.
  int WaitForSocket(TWaitFor What, const TTimeBudget& Waits);
  // Which setting failed to load, or empty when all loaded.
  std::string LoadKeySettings();
  void ReportTimeout(const std::string& What, const TTimeBudget& Waits);
  // A wait in What that ran out of time or failed.
  void ReportWaitEnd(const TCallOutcome& Out, const std::string& What);
  void ReportIoError(int e, int r);

  SSL* FSSL = nullptr;
  SSL_CTX* FCtx = nullptr;
  // The handle switched to non-blocking mode and whether it was already
  // non-blocking before.
  int FNonBlockHandle = -1;
  bool FHandleWasNonBlocking = false;
  // The socket's writes keep SIGPIPE away by themselves; otherwise every
  // library call is guarded.
  bool FWritesGuarded = false;
};

// Password callback registered on every context: copies the KeyPassword of
// the TCustomSSL in userdata (empty when null) into buf, NUL-terminated, cut
// to size - 1 bytes; returns the length copied.
PXNET_API int PasswordCallback(char* buf, int size, int rwflag, void* userdata);

// The pin of a public key given as its DER SubjectPublicKeyInfo: its
// SHA-256 digest, 32 raw bytes; empty without the TLS library.
PXNET_API std::string PublicKeyPin(const std::string& SubjectPublicKeyInfo);

// The class reference that creates TSSLOpenSSL objects.
PXNET_API TSSLClass SSLOpenSSLClass();

// Module start-up: loads OpenSSL and, when it loads, makes new TCP sockets
// use TSSLOpenSSL. Shut-down: back to TSSLNone, and the binding undone.
// EnsureNetModules runs both in their place in the module order.
PXNET_API void TlsOpenSSLStartup();
PXNET_API void TlsOpenSSLShutdown();

}  // namespace pxnet
