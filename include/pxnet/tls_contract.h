// The TLS contract between a TCP socket and its TLS object, the class of a
// process without a TLS library, and the choice of class new sockets get.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pxnet/export.h"

namespace pxnet {

class TTCPBlockSocket;
class TCustomSSL;

enum TSSLType { LT_all = 0, LT_SSLv2 = 1, LT_SSLv3 = 2, LT_TLSv1 = 3, LT_TLSv1_1 = 4, LT_SSHv2 = 5 };

// A protocol version that bounds the handshake; TV_Default leaves that
// bound to the TLS library.
enum TTLSVersion { TV_Default = 0, TV_TLSv1_0 = 1, TV_TLSv1_1 = 2, TV_TLSv1_2 = 3, TV_TLSv1_3 = 4 };

using THookVerifyCert = std::function<bool(TCustomSSL* Sender)>;

// The settings of a TLS object: what one object takes over from another in
// Assign, which copies them as a whole. A setting added here is taken over
// with the rest; the SSH channel settings and the hook stay with their
// object and are kept outside.
struct TSSLSettings {
  TSSLType SSLType = LT_all;
  std::string KeyPassword;
  std::string Ciphers;
  std::string CertificateFile;
  std::string PrivateKeyFile;
  std::string Certificate;
  std::string PrivateKey;
  std::string PFX;
  std::string PFXFile;
  std::string CertCA;
  std::string CertCAFile;
  std::string TrustCertificate;
  std::string TrustCertificateFile;
  bool VerifyCert = false;
  std::string Username;
  std::string Password;
  int CertComplianceLevel = -1;
  std::string SNIHost;
  // Limit in milliseconds of each wait inside the TLS layer (handshake, a
  // partly received record, a full send buffer); negative: no limit.
  int Timeout = 60000;
  // The lowest and the highest protocol version the handshake may settle
  // on; a peer that can meet neither fails it.
  TTLSVersion MinTLSVersion = TV_Default;
  TTLSVersion MaxTLSVersion = TV_Default;
  // The server keys a client accepts, each as the SHA-256 digest (32 raw
  // bytes) of the key's DER SubjectPublicKeyInfo; empty: any key. A server
  // whose key is none of them is refused after the handshake, before a
  // byte of data goes to it.
  std::vector<std::string> PinnedPublicKeys;
};

// The TLS contract: the socket knows only this class; a concrete class
// runs the protocol over the socket's OS handle.
class PXNET_API TCustomSSL {
 public:
  explicit TCustomSSL(TTCPBlockSocket* Value);
  virtual ~TCustomSSL() = default;
  TCustomSSL(const TCustomSSL&) = delete;
  TCustomSSL& operator=(const TCustomSSL&) = delete;

  virtual void SetCertCAFile(const std::string& Value) { FSettings.CertCAFile = Value; }
  virtual bool CreateSelfSignedCert(const std::string& Host);
  virtual void Assign(const TCustomSSL& Value);
  virtual std::string LibVersion() { return ""; }
  virtual std::string LibName() { return ""; }
  virtual bool Connect();
  virtual bool Accept();
  virtual bool Shutdown();
  virtual bool BiShutdown();
  virtual int SendBuffer(const void* Buffer, int Len);
  virtual int RecvBuffer(void* Buffer, int Len);
  // As RecvBuffer, but when nothing of a record has arrived it does not
  // wait: it returns below 0 with LastError WSAEWOULDBLOCK. A record that
  // has begun to arrive is waited for as RecvBuffer does.
  virtual int RecvBufferNoWait(void* Buffer, int Len);
  virtual int WaitingData();
  virtual std::string GetSSLVersion() { return ""; }
  virtual std::string GetPeerSubject() { return ""; }
  virtual int GetPeerSerialNo() { return -1; }
  virtual std::string GetPeerIssuer() { return ""; }
  // The subject's and issuer's fields in the certificate's order, "; "
  // between them ("C=CZ; O=Org; CN=host"), as people read them.
  virtual std::string GetPeerSubjectFields() { return ""; }
  virtual std::string GetPeerIssuerFields() { return ""; }
  // The certificate's validity, as "Jan  2 03:04:05 2030 GMT".
  virtual std::string GetPeerNotBefore() { return ""; }
  virtual std::string GetPeerNotAfter() { return ""; }
  virtual std::string GetPeerName() { return ""; }
  virtual uint32_t GetPeerNameHash() { return 0; }
  virtual std::string GetPeerFingerprint() { return ""; }
  virtual std::string GetCertInfo() { return ""; }
  virtual std::string GetCipherName() { return ""; }
  virtual int GetCipherBits() { return 0; }
  virtual int GetCipherAlgBits() { return 0; }
  virtual int GetVerifyCert() { return 1; }
  // What GetVerifyCert's code says ("ok" for 0).
  virtual std::string GetVerifyCertText() { return ""; }
  // The application protocol the server chose in the handshake, empty
  // when none was agreed.
  virtual std::string GetALPNProtocol() { return ""; }

  void ReturnError();
  bool DoVerifyCert();

  TTCPBlockSocket* Socket() const { return FSocket; }
  bool SSLEnabled() const { return FSSLEnabled; }
  // Whether the last Connect or Accept succeeded, also once that session
  // has ended: a later failure then came after the handshake.
  bool SessionEstablished() const { return FSessionEstablished; }
  int LastError() const { return FLastError; }
  const std::string& LastErrorDesc() const { return FLastErrorDesc; }

  TSSLType SSLType() const { return FSettings.SSLType; }
  void SetSSLType(TSSLType v) { FSettings.SSLType = v; }
  const std::string& KeyPassword() const { return FSettings.KeyPassword; }
  void SetKeyPassword(const std::string& v) { FSettings.KeyPassword = v; }
  const std::string& Username() const { return FSettings.Username; }
  void SetUsername(const std::string& v) { FSettings.Username = v; }
  const std::string& Password() const { return FSettings.Password; }
  void SetPassword(const std::string& v) { FSettings.Password = v; }
  const std::string& Ciphers() const { return FSettings.Ciphers; }
  void SetCiphers(const std::string& v) { FSettings.Ciphers = v; }
  const std::string& CertificateFile() const { return FSettings.CertificateFile; }
  void SetCertificateFile(const std::string& v) { FSettings.CertificateFile = v; }
  const std::string& PrivateKeyFile() const { return FSettings.PrivateKeyFile; }
  void SetPrivateKeyFile(const std::string& v) { FSettings.PrivateKeyFile = v; }
  const std::string& Certificate() const { return FSettings.Certificate; }
  void SetCertificate(const std::string& v) { FSettings.Certificate = v; }
  const std::string& PrivateKey() const { return FSettings.PrivateKey; }
  void SetPrivateKey(const std::string& v) { FSettings.PrivateKey = v; }
  const std::string& PFX() const { return FSettings.PFX; }
  void SetPFX(const std::string& v) { FSettings.PFX = v; }
  const std::string& PFXfile() const { return FSettings.PFXFile; }
  void SetPFXfile(const std::string& v) { FSettings.PFXFile = v; }
  const std::string& TrustCertificateFile() const { return FSettings.TrustCertificateFile; }
  void SetTrustCertificateFile(const std::string& v) { FSettings.TrustCertificateFile = v; }
  const std::string& TrustCertificate() const { return FSettings.TrustCertificate; }
  void SetTrustCertificate(const std::string& v) { FSettings.TrustCertificate = v; }
  const std::string& CertCA() const { return FSettings.CertCA; }
  void SetCertCA(const std::string& v) { FSettings.CertCA = v; }
  const std::string& CertCAFile() const { return FSettings.CertCAFile; }
  bool VerifyCert() const { return FSettings.VerifyCert; }
  void SetVerifyCert(bool v) { FSettings.VerifyCert = v; }
  const std::string& SSHChannelType() const { return FSSHChannelType; }
  void SetSSHChannelType(const std::string& v) { FSSHChannelType = v; }
  const std::string& SSHChannelArg1() const { return FSSHChannelArg1; }
  void SetSSHChannelArg1(const std::string& v) { FSSHChannelArg1 = v; }
  const std::string& SSHChannelArg2() const { return FSSHChannelArg2; }
  void SetSSHChannelArg2(const std::string& v) { FSSHChannelArg2 = v; }
  int CertComplianceLevel() const { return FSettings.CertComplianceLevel; }
  void SetCertComplianceLevel(int v) { FSettings.CertComplianceLevel = v; }
  const THookVerifyCert& OnVerifyCert() const { return FOnVerifyCert; }
  void SetOnVerifyCert(THookVerifyCert v) { FOnVerifyCert = std::move(v); }
  const std::string& SNIHost() const { return FSettings.SNIHost; }
  void SetSNIHost(const std::string& v) { FSettings.SNIHost = v; }
  // See TSSLSettings::Timeout.
  int Timeout() const { return FSettings.Timeout; }
  virtual void SetTimeout(int Value) { FSettings.Timeout = Value; }
  TTLSVersion MinTLSVersion() const { return FSettings.MinTLSVersion; }
  void SetMinTLSVersion(TTLSVersion v) { FSettings.MinTLSVersion = v; }
  TTLSVersion MaxTLSVersion() const { return FSettings.MaxTLSVersion; }
  void SetMaxTLSVersion(TTLSVersion v) { FSettings.MaxTLSVersion = v; }
  const std::vector<std::string>& PinnedPublicKeys() const { return FSettings.PinnedPublicKeys; }
  void SetPinnedPublicKeys(std::vector<std::string> v) { FSettings.PinnedPublicKeys = std::move(v); }

 protected:
  THookVerifyCert FOnVerifyCert;
  TTCPBlockSocket* FSocket;
  bool FSSLEnabled = false;
  bool FSessionEstablished = false;
  int FLastError = 0;
  std::string FLastErrorDesc;
  std::string FSSHChannelType;
  std::string FSSHChannelArg1;
  std::string FSSHChannelArg2;
  TSSLSettings FSettings;
};

// The TLS class of a process without a TLS library: every operation fails.
class PXNET_API TSSLNone : public TCustomSSL {
 public:
  using TCustomSSL::TCustomSSL;
  std::string LibVersion() override { return "Without SSL support"; }
  std::string LibName() override { return "ssl_none"; }
};

// Creates the TLS object of a new TCP socket.
using TSSLClass = std::function<std::unique_ptr<TCustomSSL>(TTCPBlockSocket*)>;
PXNET_API TSSLClass SSLNoneClass();
// The class new TCP sockets instantiate; TSSLNone until a TLS library loads.
PXNET_API TSSLClass& SSLImplementation();

}  // namespace pxnet
