#include "connection_reuse.h"

#include <algorithm>

#include "pxnet/blocksock.h"
#include "pxnet/textutil.h"

namespace pxfetch {

void DropKeepAliveLines(const Options& opt, pxnet::THTTPClient& http) {
  if (http.Protocol() != "1.1" || !http.KeepAlive()) return;
  for (const char* name : {"Keep-Alive", "Connection"}) {
    const bool given = std::any_of(opt.lineChanges.begin(), opt.lineChanges.end(),
                                   [&](const auto& change) { return pxnet::SameTextNoCase(change.first, name); });
    if (!given) http.DropRequestLine(name);
  }
}

void CloseAfterHttp10Reply(pxnet::THTTPClient& http) {
  if (http.Headers().Count() == 0 || !http.Headers()[0].starts_with("HTTP/1.0 ")) return;
  const std::string connection = http.HeaderValue(http.ProxyHost().empty() ? "Connection" : "Proxy-Connection");
  if (!pxnet::ContainsNoCase(connection, "keep-alive")) http.Sock()->CloseSocket();
}

}  // namespace pxfetch
