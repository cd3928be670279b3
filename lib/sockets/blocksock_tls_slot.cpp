// The TLS contract's base behaviour and the class used without a TLS library.
#include "pxnet/blocksock.h"

namespace pxnet {

TCustomSSL::TCustomSSL(TTCPBlockSocket* Value) : FSocket(Value) {}

void TCustomSSL::ReturnError() {
  FLastError = -1;
  FLastErrorDesc = "SSL/TLS support is not compiled!";
}

bool TCustomSSL::DoVerifyCert() { return FOnVerifyCert ? FOnVerifyCert(this) : true; }

bool TCustomSSL::CreateSelfSignedCert(const std::string&) { return false; }

// The settings go over as one value, so none can be left behind; the SSH
// channel, the hook, the socket and the state stay.
void TCustomSSL::Assign(const TCustomSSL& Value) { FSettings = Value.FSettings; }

bool TCustomSSL::Connect() {
  ReturnError();
  return false;
}

bool TCustomSSL::Accept() {
  ReturnError();
  return false;
}

bool TCustomSSL::Shutdown() {
  ReturnError();
  return false;
}

bool TCustomSSL::BiShutdown() {
  ReturnError();
  return false;
}

int TCustomSSL::SendBuffer(const void*, int) {
  ReturnError();
  return -1;
}

int TCustomSSL::RecvBuffer(void*, int) {
  ReturnError();
  return -1;
}

// A layer that knows no better asks what is waiting.
int TCustomSSL::RecvBufferNoWait(void* Buffer, int Len) {
  if (WaitingData() > 0) return RecvBuffer(Buffer, Len);
  FLastError = WSAEWOULDBLOCK;
  FLastErrorDesc.clear();
  return -1;
}

int TCustomSSL::WaitingData() {
  ReturnError();
  return 0;
}

TSSLClass SSLNoneClass() {
  return [](TTCPBlockSocket* Socket) -> std::unique_ptr<TCustomSSL> {
    return std::make_unique<TSSLNone>(Socket);
  };
}

TSSLClass& SSLImplementation() {
  static TSSLClass Implementation = SSLNoneClass();
  return Implementation;
}

// The socket's code for a failed TLS step: a socket error the TLS layer
// met itself (10060 when it ran out of time, or a wait's failure) as it
// is, else 10091. The layer's other codes are the TLS library's: small
// step results, or packed codes far above the socket numbering.
int TTCPBlockSocket::SSLFailureCode() const {
  const int Code = FSSL->LastError();
  const bool SocketCode = Code >= WSABASEERR && Code < WSABASEERR + 2000;
  return SocketCode ? Code : WSASYSNOTREADY;
}

}  // namespace pxnet
