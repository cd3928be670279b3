// The keep-alive lines of pxfetch's requests.
#include "connection_reuse.h"

#include <algorithm>

#include "pxnet/textutil.h"

namespace pxfetch {

// Requests that are not HTTP/1.1, or have keep-alive off, are left as they are.
void DropKeepAliveLines(const Options& opt, pxnet::THTTPClient& http) {
  if (http.Protocol() != "1.1" || !http.KeepAlive()) return;
  for (const char* name : {"Keep-Alive", "Connection"}) {
    // Each name is judged alone, in any letter case: a change for Connection still lets Keep-Alive
    // go.
    const bool given = std::any_of(opt.lineChanges.begin(), opt.lineChanges.end(),
                                   [&](const auto& change) { return pxnet::SameTextNoCase(change.first, name); });
    if (!given) http.DropRequestLine(name);
  }
}

}  // namespace pxfetch
