// A request's head composed from the request, its address's parts and the
// sender's settings: the one place the library's own request lines are
// written.
#pragma once

#include <string>
#include <vector>

#include "pxnet/http_request.h"
#include "pxnet/textutil.h"

namespace pxnet {

// The parts of a request's address that its head and its connection need.
struct TRequestTarget {
  std::string Prot, User, Pass, Host, Port, URI;
  bool Https = false;
  bool HostIsIP6 = false;
};

// User and Pass percent-decoded, as the address gives them.
TRequestTarget SplitRequestTarget(const std::string& Address);

// The request line, the header lines and the empty line that ends them.
// The credentials are Target's; ExtraLines follow the other lines as
// they are.
TStringList ComposeRequestLines(const THTTPRequest& Request, const TRequestTarget& Target,
                                const THTTPRequestSettings& Settings,
                                const std::vector<std::string>& ExtraLines);

// The request says "Expect: 100-continue" unless its own lines change
// Expect; its body then waits for the interim reply.
bool AsksForContinue(const THTTPRequest& Request, const THTTPRequestSettings& Settings);

// The lines' bytes on the wire: "0.9" sends the request line alone.
std::string RequestHeadBytes(const TStringList& Lines, const std::string& Protocol);

}  // namespace pxnet
