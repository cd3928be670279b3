// The TLS contract between a TCP socket and its TLS object, the class of a
// process without a TLS library, and the choice of class new sockets get.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "pxnet/export.h"

namespace pxnet {

class TTCPBlockSocket;
class TCustomSSL;

enum TSSLType { LT_all = 0, LT_SSLv2 = 1, LT_SSLv3 = 2, LT_TLSv1 = 3, LT_TLSv1_1 = 4, LT_SSHv2 = 5 };

using THookVerifyCert = std::function<bool(TCustomSSL* Sender)>;

// The TLS contract: the socket knows only this class; a concrete class
// runs the protocol over the socket's OS handle.
class PXNET_API TCustomSSL {
 public:
  explicit TCustomSSL(TTCPBlockSocket* Value);
  virtual ~TCustomSSL() = default;
  TCustomSSL(const TCustomSSL&) = delete;
  TCustomSSL& operator=(const TCustomSSL&) = delete;

  virtual void SetCertCAFile(const std::string& Value) { FCertCAFile = Value; }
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
  virtual std::string GetPeerName() { return ""; }
  virtual uint32_t GetPeerNameHash() { return 0; }
  virtual std::string GetPeerFingerprint() { return ""; }
  virtual std::string GetCertInfo() { return ""; }
  virtual std::string GetCipherName() { return ""; }
  virtual int GetCipherBits() { return 0; }
  virtual int GetCipherAlgBits() { return 0; }
  virtual int GetVerifyCert() { return 1; }

  void ReturnError();
  bool DoVerifyCert();

  TTCPBlockSocket* Socket() const { return FSocket; }
  bool SSLEnabled() const { return FSSLEnabled; }
  int LastError() const { return FLastError; }
  const std::string& LastErrorDesc() const { return FLastErrorDesc; }

  TSSLType SSLType() const { return FSSLType; }
  void SetSSLType(TSSLType v) { FSSLType = v; }
  const std::string& KeyPassword() const { return FKeyPassword; }
  void SetKeyPassword(const std::string& v) { FKeyPassword = v; }
  const std::string& Username() const { return FUsername; }
  void SetUsername(const std::string& v) { FUsername = v; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& v) { FPassword = v; }
  const std::string& Ciphers() const { return FCiphers; }
  void SetCiphers(const std::string& v) { FCiphers = v; }
  const std::string& CertificateFile() const { return FCertificateFile; }
  void SetCertificateFile(const std::string& v) { FCertificateFile = v; }
  const std::string& PrivateKeyFile() const { return FPrivateKeyFile; }
  void SetPrivateKeyFile(const std::string& v) { FPrivateKeyFile = v; }
  const std::string& Certificate() const { return FCertificate; }
  void SetCertificate(const std::string& v) { FCertificate = v; }
  const std::string& PrivateKey() const { return FPrivateKey; }
  void SetPrivateKey(const std::string& v) { FPrivateKey = v; }
  const std::string& PFX() const { return FPFX; }
  void SetPFX(const std::string& v) { FPFX = v; }
  const std::string& PFXfile() const { return FPFXFile; }
  void SetPFXfile(const std::string& v) { FPFXFile = v; }
  const std::string& TrustCertificateFile() const { return FTrustCertificateFile; }
  void SetTrustCertificateFile(const std::string& v) { FTrustCertificateFile = v; }
  const std::string& TrustCertificate() const { return FTrustCertificate; }
  void SetTrustCertificate(const std::string& v) { FTrustCertificate = v; }
  const std::string& CertCA() const { return FCertCA; }
  void SetCertCA(const std::string& v) { FCertCA = v; }
  const std::string& CertCAFile() const { return FCertCAFile; }
  bool VerifyCert() const { return FVerifyCert; }
  void SetVerifyCert(bool v) { FVerifyCert = v; }
  const std::string& SSHChannelType() const { return FSSHChannelType; }
  void SetSSHChannelType(const std::string& v) { FSSHChannelType = v; }
  const std::string& SSHChannelArg1() const { return FSSHChannelArg1; }
  void SetSSHChannelArg1(const std::string& v) { FSSHChannelArg1 = v; }
  const std::string& SSHChannelArg2() const { return FSSHChannelArg2; }
  void SetSSHChannelArg2(const std::string& v) { FSSHChannelArg2 = v; }
  int CertComplianceLevel() const { return FCertComplianceLevel; }
  void SetCertComplianceLevel(int v) { FCertComplianceLevel = v; }
  const THookVerifyCert& OnVerifyCert() const { return FOnVerifyCert; }
  void SetOnVerifyCert(THookVerifyCert v) { FOnVerifyCert = std::move(v); }
  const std::string& SNIHost() const { return FSNIHost; }
  void SetSNIHost(const std::string& v) { FSNIHost = v; }
  // Limit in milliseconds of each wait inside the TLS layer (handshake, a
  // partly received record, a full send buffer); negative: no limit.
  int Timeout() const { return FTimeout; }
  virtual void SetTimeout(int Value) { FTimeout = Value; }

 protected:
  THookVerifyCert FOnVerifyCert;
  TTCPBlockSocket* FSocket;
  bool FSSLEnabled = false;
  int FLastError = 0;
  std::string FLastErrorDesc;
  TSSLType FSSLType = LT_all;
  std::string FKeyPassword;
  std::string FCiphers;
  std::string FCertificateFile;
  std::string FPrivateKeyFile;
  std::string FCertificate;
  std::string FPrivateKey;
  std::string FPFX;
  std::string FPFXFile;
  std::string FCertCA;
  std::string FCertCAFile;
  std::string FTrustCertificate;
  std::string FTrustCertificateFile;
  bool FVerifyCert = false;
  std::string FUsername;
  std::string FPassword;
  std::string FSSHChannelType;
  std::string FSSHChannelArg1;
  std::string FSSHChannelArg2;
  int FCertComplianceLevel = -1;
  std::string FSNIHost;
  int FTimeout = 60000;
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
