// What pxfetch's requests say about keeping their connection open.
#pragma once

#include "pxfetch_options.h"
#include "pxnet/httpclient.h"

namespace pxfetch {

// An HTTP/1.1 connection stays open without being asked to: the
// Keep-Alive and Connection lines go only where the command line sets
// them (HTTP/1.0 still asks).
void DropKeepAliveLines(const Options& opt, pxnet::THTTPClient& http);

}  // namespace pxfetch
