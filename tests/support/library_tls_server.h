// One HTTPS connection served on 127.0.0.1 by the library's own server
// socket on a thread: the TLS handshake with the given certificate and
// key, the request head read, the reply sent, the TLS session closed.
// Every wait is bounded; the destructor waits for the thread.
//
//   pxtest::LibraryTlsServer Server(CertFile, KeyFile, "HTTP/1.1 200 OK\r\n...");
//   ... fetch "https://localhost:" + Server.Port() + "/page" ...
//   EXPECT_EQ(Server.Request(), "GET /page ...");
#pragma once

#include <string>
#include <thread>

#include "pxnet/blocksock.h"

namespace pxtest {

class LibraryTlsServer {
 public:
  // RecordBytes: the reply goes out in TLS records of that many bytes (0:
  // as one write). ReadsRequest false: the reply follows the handshake
  // without waiting for a request. HandshakeDelayMs: how long the client
  // waits for the first answer of the handshake.
  LibraryTlsServer(std::string CertFile, std::string KeyFile, std::string Reply,
                   size_t RecordBytes = 0, bool ReadsRequest = true, int HandshakeDelayMs = 0);
  ~LibraryTlsServer();
  LibraryTlsServer(const LibraryTlsServer&) = delete;
  LibraryTlsServer& operator=(const LibraryTlsServer&) = delete;

  const std::string& Port() const { return FPort; }
  // Waits for the connection to end: the request head read (empty when
  // no client came or the handshake failed).
  const std::string& Request();

 private:
  void Wait();
  pxnet::TTCPBlockSocket FListener;
  std::string FPort;
  std::string FRequest;
  std::thread FThread;
};

}  // namespace pxtest
