// Start-up and shut-down of the network modules, in their fixed order: the
// socket API binding, the blocking-socket module (which loads the socket
// library), then the TLS module; shut-down in reverse at process exit.
// No module relies on the order of static initialisation across files.
#include "pxnet/blocksock.h"
#include "pxnet/tls_openssl.h"
#include "sockapi_binding.h"

namespace pxnet {

namespace {

TWSAData WsaDataOnce;

void BlockSockStartup() {
  if (!InitSocketInterface(DLLStackName)) {
    const std::string Text = "Error loading Socket interface (" + DLLStackName + ")!";
    throw ESocketError(Text, 0, Text);
  }
  WSAStartup(WinsockLevel, &WsaDataOnce);
}

void BlockSockShutdown() {
  WSACleanup();
  DestroySocketInterface();
}

// Starts the modules in order on construction and stops them in reverse
// when the process exits.
struct TNetModules {
  TNetModules() {
    SockApiStartup();
    try {
      BlockSockStartup();
    } catch (...) {
      SockApiShutdown();
      throw;
    }
    TlsOpenSSLStartup();
  }
  ~TNetModules() {
    TlsOpenSSLShutdown();
    BlockSockShutdown();
    SockApiShutdown();
  }
};

}  // namespace

void EnsureNetModules() { static TNetModules Modules; }

}  // namespace pxnet
