// A user's program built against the installed library: it serves one page
// on a free loopback port with the library's own listening socket, fetches
// it with HttpGetText, and prints the library's version and the page.
#include <cstdio>
#include <string>
#include <thread>

#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "pxnet/version.h"

namespace {

constexpr int kWaitMs = 10000;
const std::string kPage = "<html><body>served on loopback</body></html>";

// Answers one request: reads its header block, sends the page and closes.
void ServeOnePage(pxnet::TTCPBlockSocket& listener) {
  if (!listener.CanRead(kWaitMs)) return;
  pxnet::TTCPBlockSocket connection;
  connection.SetSocket(listener.Accept());
  while (!connection.RecvString(kWaitMs).empty() && connection.LastError() == 0) {
  }
  connection.SendString("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        std::to_string(kPage.size()) + "\r\nConnection: close\r\n\r\n" + kPage);
  connection.CloseSocket();
}

}  // namespace

int main() {
  pxnet::TTCPBlockSocket listener;
  listener.Bind("127.0.0.1", "0");
  listener.Listen();
  if (listener.LastError() != 0) {
    std::fprintf(stderr, "cannot listen on loopback: %d\n", listener.LastError());
    return 1;
  }
  std::thread server(ServeOnePage, std::ref(listener));
  pxnet::TStringList page;
  const bool ok =
      pxnet::HttpGetText("http://127.0.0.1:" + std::to_string(listener.GetLocalSinPort()) + "/", page);
  server.join();
  if (!ok || page.Count() != 1) {
    std::fprintf(stderr, "fetch failed (%d lines)\n", page.Count());
    return 1;
  }
  std::printf("%s %s %s\n", PXNET_VERSION_STRING, pxnet::Version(), page.Strings(0).c_str());
  return 0;
}
