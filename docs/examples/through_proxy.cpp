// A GET through an HTTP proxy or a SOCKS proxy.
// Usage: through_proxy URL http|socks4|socks5 PROXY_HOST PROXY_PORT
#include <iostream>
#include <string>

#include "pxnet/httpclient.h"

int main(int argc, char** argv) {
  const std::string kind = argc == 5 ? argv[2] : "";
  if (kind != "http" && kind != "socks4" && kind != "socks5") {
    std::cerr << "usage: through_proxy URL http|socks4|socks5 PROXY_HOST PROXY_PORT\n";
    return 2;
  }
  pxnet::THTTPClient http;
  if (kind == "http") {
    // http: the request goes to the proxy; https: a CONNECT tunnel.
    http.SetProxyHost(argv[3]);
    http.SetProxyPort(argv[4]);
  } else {
    pxnet::TTCPBlockSocket* sock = http.Sock();
    sock->SetSocksIP(argv[3]);
    sock->SetSocksPort(argv[4]);
    sock->SetSocksType(kind == "socks4" ? pxnet::ST_Socks4 : pxnet::ST_Socks5);
  }
  if (!http.HTTPMethod("GET", argv[1])) {
    std::cerr << "error " << http.Sock()->LastError() << ": " << http.Sock()->LastErrorDesc()
              << "\n";
    return 1;
  }
  std::cout << http.ResultCode() << "\n" << http.Document().DataString();
  return 0;
}
