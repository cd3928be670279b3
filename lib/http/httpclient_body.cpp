// The body step: the parser knows how the body is delimited (by length,
// chunked, or by the server closing the connection) and hands it to the
// document, within its bound, or to the caller's sink.
#include <algorithm>
#include <cstdint>
#include <new>
#include <ostream>

#include "httpclient_content_decoding.h"
#include "httpclient_reply_parser.h"
#include "httpclient_transaction_state.h"
#include "http_connection.h"
#include "pxnet/redirects.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Room reserved up front for a body of announced length; a larger body
// grows the document as it arrives, so a length a server merely claims
// costs nothing.
constexpr int64_t kReserveCap = int64_t{64} << 20;

// Several Content-Encoding lines make one list.
std::string JoinHeaderValues(const std::vector<std::string>& Values) {
  std::string Joined;
  for (const std::string& V : Values) Joined += (Joined.empty() ? "" : ", ") + V;
  return Joined;
}

}  // namespace

// A body is decoded when the client asks for it; then the document's
// bound holds the decoded bytes instead, and a body of a coding the
// client cannot decode fails. A chunked body's trailer stays apart in
// Trailers(); a server that closes inside the trailer ends the reply
// there, and the connection is not kept.
bool THTTPConnection::ReadBody(const std::string& Method) {
  TTransactionState& T = *FTransaction;
  const TContentDecoder::TKind Coding =
      DecodesThisBody() ? TContentDecoder::KindOf(JoinHeaderValues(HeaderValues("Content-Encoding")))
                        : TContentDecoder::TKind::None;
  const bool Decoding = Coding != TContentDecoder::TKind::None;
  T.ContentDecoded = Decoding && Coding != TContentDecoder::TKind::Unsupported;
  if (Decoding) {
    T.Decoder = std::make_unique<TContentDecoder>();
    T.Decoder->Start(Coding, FBodySink ? 0 : std::max<int64_t>(FMaxDocumentSize, 0), FMaxDecodeRatio);
    FReply->SetMaxBody(0);
  }
  FReply->StartBody(SameTextNoCase(Method, "HEAD"));
  if (!FBodySink && !Decoding && T.TransferEncoding == TE_IDENTITY && T.BodySize > 0) {
    const int64_t Room =
        FMaxDocumentSize > 0 ? std::max<int64_t>(FMaxDocumentSize - FDocument.Size(), 0) : INT64_MAX;
    FDocument.Reserve(FDocument.Position() + std::min({T.BodySize, Room, kReserveCap}));
  }
  const bool Result = ReadReplyWhile(TReplyStage::Body);
  FDownloadSize = FReply->DownloadSize();
  FDocument.SetPosition(FDocument.Size());
  if (!Result) return false;
  if (Decoding) {
    if (const int Error = T.Decoder->Finish(); Error != 0) return FailWith(Error, T.Decoder->ErrorText());
  }
  if (FReply->ClosedInTrailer()) ForgetConnection();
  return true;
}

bool THTTPConnection::ContentDecoded() const { return FTransaction->ContentDecoded; }

bool THTTPConnection::DecodesThisBody() const {
  if (!FDecodeContent) return false;
  if (FFollowsReply) return !FFollowsReply();
  return FDecodeRedirectBodies || !IsRedirectStatus(FResultCode) || HeaderValue("Location").empty();
}

// Progress counts the bytes as they came; the sink or the document gets
// them decoded.
int THTTPConnection::TakeBodyPiece(const char* Data, size_t Len) {
  TTransactionState& T = *FTransaction;
  T.ProgressDown += static_cast<int64_t>(Len);
  int Error = 0;
  if (T.Decoder && T.Decoder->Active()) {
    Error = T.Decoder->Feed(Data, Len, [this](const char* D, size_t L) { return StoreBody(D, L); });
    if (Error != 0 && !T.Decoder->ErrorText().empty()) T.ReplyErrorText = T.Decoder->ErrorText();
  } else {
    Error = StoreBody(Data, Len);
  }
  if (Error != 0) return Error;
  return ReportProgress() ? 0 : StopReply();
}

int THTTPConnection::StoreBody(const char* Data, size_t Len) {
  if (FBodySink) return FBodySink(Data, Len) ? 0 : WSAECONNABORTED;
  try {
    FDocument.Write(Data, static_cast<int64_t>(Len));
  } catch (const std::bad_alloc&) {
    return WSAENOBUFS;
  }
  return 0;
}

bool THTTPConnection::FailWith(int Error, const std::string& Text) {
  FSock->SetLastError(Error, Text);
  return false;
}

void THTTPConnection::SetBodyStream(std::ostream& Stream) {
  FBodySink = [&Stream](const char* Data, size_t Len) {
    Stream.write(Data, static_cast<std::streamsize>(Len));
    return !Stream.fail();
  };
}

}  // namespace pxnet
