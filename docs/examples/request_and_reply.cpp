// One request in, one reply out: a session sends a request value and
// returns a reply value, following redirects and showing each hop.
// Usage: request_and_reply URL [NAME=VALUE]
#include <iostream>
#include <string>

#include "pxnet/http_session.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: request_and_reply URL [NAME=VALUE]\n";
    return 2;
  }
  pxnet::THTTPSession session;  // HTTP/1.1, the connection kept for the next call
  session.Settings().FollowRedirects = true;
  session.Settings().MaxRedirects = 5;  // one more fails with error 10062
  session.Settings().Deadline = 30000;  // the whole call, its redirects too
  session.SetHopHook([](const pxnet::THTTPReply& reply, const pxnet::THTTPHop& hop) {
    std::cout << reply.Status << " " << hop.Address << " -> " << hop.Next << "\n";
    return true;  // false: this reply is the last one
  });

  pxnet::THTTPRequest request("GET", argv[1]);
  // A line set by name replaces the one the library would write.
  request.Headers().Set("Accept", "text/html");
  if (argc > 2) {
    const std::string line = argv[2];
    const auto equals = line.find('=');
    if (equals == std::string::npos || !request.Headers().Set(line.substr(0, equals), line.substr(equals + 1))) {
      std::cerr << "not a header line: " << line << "\n";
      return 2;
    }
  }

  const pxnet::THTTPReply reply = session.Send(request);
  if (!reply.Ok()) {
    std::cerr << "error " << reply.Error << ": " << reply.ErrorText << "\n";
    return 1;
  }
  std::cout << reply.Status << " " << reply.Reason << " (" << reply.ContentType() << ", "
            << reply.Body.size() << " bytes, " << reply.Hops.size() << " redirects)\n"
            << reply.Body;
  return 0;
}
