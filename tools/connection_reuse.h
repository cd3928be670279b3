// When pxfetch's connections stay open: what the request says about it,
// and what the reply's protocol version means for the next request.
#pragma once

#include "pxfetch_options.h"
#include "pxnet/httpclient.h"

namespace pxfetch {

// An HTTP/1.1 connection stays open without being asked to: the
// Keep-Alive and Connection lines go only where the command line sets
// them (HTTP/1.0 still asks).
void DropKeepAliveLines(const Options& opt, pxnet::THTTPClient& http);
// A reply in HTTP/1.0 ends its connection unless it says keep-alive,
// whatever the request asked: the connection is closed here rather than
// reused while the server is closing it.
void CloseAfterHttp10Reply(pxnet::THTTPClient& http);

}  // namespace pxfetch
