/*
 * Serves a single TLS connection on a background thread, using the library's own socket class. The
 * constructor binds and listens before the thread starts, so the port is known and a client can
 * connect at once. FRequest is written by the thread and read only after joining it.
 */
#include "library_tls_server.h"

#include <utility>

#include "pxnet/osutil.h"

namespace pxtest {

namespace {
constexpr int kWaitMs = 10000;
}

LibraryTlsServer::LibraryTlsServer(std::string CertFile, std::string KeyFile, std::string Reply,
                                   size_t RecordBytes, bool ReadsRequest,
                                   int HandshakeDelayMs) {
  FListener.Bind(pxnet::cLocalhost, "0");
  FListener.Listen();
  FPort = std::to_string(FListener.GetLocalSinPort());
  FThread = std::thread([this, CertFile = std::move(CertFile), KeyFile = std::move(KeyFile),
                         Reply = std::move(Reply), RecordBytes, ReadsRequest, HandshakeDelayMs] {
    if (!FListener.CanRead(kWaitMs)) return;
    pxnet::TTCPBlockSocket Conn;
    Conn.SetSocket(FListener.Accept());
    // The client's TCP connect can already have completed, so this delay holds up only the
    // handshake.
    pxnet::Sleep(static_cast<uint32_t>(HandshakeDelayMs));
    Conn.SSL()->SetCertificateFile(CertFile);
    Conn.SSL()->SetPrivateKeyFile(KeyFile);
    Conn.SSL()->SetTimeout(kWaitMs);
    if (!Conn.SSL()->Accept()) return;
    if (ReadsRequest) FRequest = Conn.RecvTerminated(kWaitMs, "\r\n\r\n");
    // A 10-byte reply with RecordBytes 4 goes out as 4, 4 and 2 bytes. An empty reply makes Step
    // 0, but the loop then never runs.
    const size_t Step = RecordBytes > 0 ? RecordBytes : Reply.size();
    for (size_t At = 0; At < Reply.size() && Conn.LastError() == 0; At += Step)
      Conn.SendString(Reply.substr(At, Step));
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
