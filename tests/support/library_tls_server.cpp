#include "library_tls_server.h"

#include <utility>

namespace pxtest {

namespace {
constexpr int kWaitMs = 10000;
}

LibraryTlsServer::LibraryTlsServer(std::string CertFile, std::string KeyFile, std::string Reply) {
  FListener.Bind(pxnet::cLocalhost, "0");
  FListener.Listen();
  FPort = std::to_string(FListener.GetLocalSinPort());
  FThread = std::thread([this, CertFile = std::move(CertFile), KeyFile = std::move(KeyFile),
                         Reply = std::move(Reply)] {
    if (!FListener.CanRead(kWaitMs)) return;
    pxnet::TTCPBlockSocket Conn;
    Conn.SetSocket(FListener.Accept());
    Conn.SSL()->SetCertificateFile(CertFile);
    Conn.SSL()->SetPrivateKeyFile(KeyFile);
    Conn.SSL()->SetTimeout(kWaitMs);
    if (!Conn.SSL()->Accept()) return;
    FRequest = Conn.RecvTerminated(kWaitMs, "\r\n\r\n");
    Conn.SendString(Reply);
    Conn.SSL()->Shutdown();
  });
}

LibraryTlsServer::~LibraryTlsServer() { Wait(); }

const std::string& LibraryTlsServer::Request() {
  Wait();
  return FRequest;
}

void LibraryTlsServer::Wait() {
  if (FThread.joinable()) FThread.join();
}

}  // namespace pxtest
