// The body step: the parser knows how the body is delimited (by length,
// chunked, or by the server closing the connection) and hands it to the
// document, within its bound, or to the caller's sink.
#include <algorithm>
#include <cstdint>
#include <ostream>

#include "httpclient_reply_parser.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Room reserved up front for a body of announced length; a larger body
// grows the document as it arrives, so a length a server merely claims
// costs nothing.
constexpr int64_t kReserveCap = int64_t{64} << 20;

}  // namespace

// A chunked body's trailer joins the headers, before the empty line that
// ends them; a server that closes inside the trailer ends the reply there,
// and the connection is not kept.
bool THTTPClient::ReadBody(const std::string& Method) {
  FReply->StartBody(SameTextNoCase(Method, "HEAD"));
  if (!FBodySink && FTransferEncoding == TE_IDENTITY && FBodySize > 0) {
    const int64_t Room =
        FMaxDocumentSize > 0 ? std::max<int64_t>(FMaxDocumentSize - FDocument.Size(), 0) : INT64_MAX;
    FDocument.Reserve(FDocument.Position() + std::min({FBodySize, Room, kReserveCap}));
  }
  const bool Result = ReadReplyWhile(TReplyStage::Body);
  FDownloadSize = FReply->DownloadSize();
  FDocument.SetPosition(FDocument.Size());
  if (!Result) return false;
  if (FReply->ClosedInTrailer()) {
    ForgetConnection();
    return true;
  }
  const int Insert = FHeaders.Count() > 0 && FHeaders[FHeaders.Count() - 1].empty()
                         ? FHeaders.Count() - 1
                         : FHeaders.Count();
  for (int i = 0; i < FTrailer.Count(); ++i) FHeaders.Insert(Insert + i, FTrailer[i]);
  return true;
}

void THTTPClient::SetBodyStream(std::ostream& Stream) {
  FBodySink = [&Stream](const char* Data, size_t Len) {
    Stream.write(Data, static_cast<std::streamsize>(Len));
    return !Stream.fail();
  };
}

}  // namespace pxnet
