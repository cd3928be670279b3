// The rules of an HTTP/1.x reply's header block that do not depend on a
// connection: unfolding continuation lines, and what the lines say about
// the body's framing, its type and the connection.
#pragma once

#include <cstdint>
#include <string>

#include "pxnet/export.h"
#include "pxnet/textutil.h"

namespace pxnet {

// The bounds on a reply's head where its reader sets none of its own.
constexpr int kDefaultMaxHeaderLineLength = 1 << 20;
constexpr int kDefaultMaxHeaderBlockSize = 8 << 20;
constexpr int kDefaultMaxHeaderLines = 10000;
constexpr int kDefaultMaxInterimReplies = 100;

enum TTransferEncoding : uint8_t { TE_UNKNOWN = 0, TE_IDENTITY = 1, TE_CHUNKED = 2 };

// Joins a header line with its continuation lines; Index advances past them.
PXNET_API std::string NormalizeHeader(const TStringList& Value, int& Index);
// The same, moving the line out of Value instead of copying it.
PXNET_API std::string TakeNormalizedHeader(TStringList& Value, int& Index);

// What the response's header lines have said so far about the body's
// delimitation, its type and the connection.
struct TReplyFraming {
  int64_t Size = -1;
  // A Content-Length that is negative or not a number.
  bool LengthUnusable = false;
  // TE_CHUNKED once Transfer-Encoding names chunked (which wins over a
  // length); TE_IDENTITY once a usable length came without it.
  TTransferEncoding TransferEncoding = TE_UNKNOWN;
  // Transfer-Encoding is not chunked alone (last and once, beside
  // "identity"): a coding the client does not read, chunked twice, or
  // chunked before another coding. Such a body is refused.
  bool TransferCodingRefused = false;
  std::string MimeType;
  bool ToClose = false;
  // Connection (Proxy-Connection through a proxy) names keep-alive: an
  // HTTP/1.0 reply keeps its connection only then.
  bool KeepAlive = false;
};
// Applies one unfolded response header line to Framing. A field's value
// is what follows its colon without the spaces and TABs around it (any
// mix, or none). Transfer-Encoding is a comma-separated list of codings,
// letter case ignored, across as many lines as it takes. Through an HTTP
// proxy only Proxy-Connection decides whether the connection closes.
PXNET_API void InterpretHeaderLine(const std::string& Line, bool UsingProxy, TReplyFraming& Framing);

}  // namespace pxnet
