// What came back for one request, as a value the caller keeps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pxnet/export.h"
#include "pxnet/http_reply_grammar.h"

namespace pxnet {

// One redirect that was followed on the way to the final reply.
struct THTTPHop {
  // The address asked, the method it was asked with, the redirect's
  // status, and the address it led to.
  std::string Address;
  std::string Method;
  int Status = 0;
  std::string Next;
};

// Milliseconds from the start of the call; -1 for a phase never reached.
struct THTTPTimings {
  // The connection was ready (TCP, proxy and TLS set up); 0 for a kept
  // connection.
  int64_t Connected = -1;
  // The final reply's header block was read.
  int64_t HeadRead = -1;
  // The call returned.
  int64_t Total = -1;
};

class PXNET_API THTTPReply {
 public:
  // 0 (a socket error code, as in pxnet/socktypes.h) when the whole
  // exchange went right; otherwise what ended it, and its text. A reply
  // that failed keeps what arrived before the failure.
  int Error = 0;
  std::string ErrorText;
  bool Ok() const { return Error == 0; }

  // The final status line's parts: "HTTP/1.1", 200, "OK". Status is 0
  // before a status line came, and for a reply without one (HTTP/0.9).
  std::string Version;
  int Status = 0;
  std::string Reason;
  // Each interim reply (1xx but 101) as it came: its status line, its
  // header lines and the empty line that ended it.
  std::vector<std::string> InterimLines;
  // The final reply's header lines, unfolded, in order.
  std::vector<std::string> HeaderLines;
  // A chunked body's trailer fields, kept apart from the header lines.
  std::vector<std::string> Trailers;
  // The body, unless a sink took it; decoded when decoding was asked for
  // and the body came encoded (ContentDecoded).
  std::string Body;
  bool ContentDecoded = false;
  // How the body was delimited, and the length it announced (-1: none).
  TTransferEncoding Framing = TE_UNKNOWN;
  int64_t ContentLength = -1;
  // The body's bytes as they came, before any decoding, and the bytes
  // of the request sent.
  int64_t DownloadSize = 0;
  int64_t UploadSize = 0;
  THTTPTimings Timings;

  // The address of the final reply, and the redirects followed to it.
  std::string Address;
  std::vector<THTTPHop> Hops;

  // The value of the first header line named Name (letter case ignored),
  // trimmed; empty when there is none. HeaderValues gives every one.
  std::string HeaderValue(std::string_view Name) const;
  std::vector<std::string> HeaderValues(std::string_view Name) const;
  // The Content-Type's value, empty when there is none.
  std::string ContentType() const { return HeaderValue("Content-Type"); }
};

}  // namespace pxnet
