// The reply side of a transaction: the status line, the header block and
// what its lines say, and the cookies.
#include <algorithm>

#include "httpclient_content_decoding.h"
#include "httpclient_reply_parser.h"
#include "httpclient_transaction_state.h"
#include "http_connection.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// 0 (no bound) or the smaller of two bounds.
int TighterBound(int A, int B) {
  if (A <= 0) return B;
  if (B <= 0) return A;
  return A < B ? A : B;
}

// Each read of a reply takes up to this much; a body's bytes go from
// there to the document or the sink.
constexpr int kReplyReadSize = 256 << 10;

}  // namespace

// What the parser finds goes where the client keeps it.
class THTTPConnection::TReplyEvents final : public THttpReplyEvents {
 public:
  explicit TReplyEvents(THTTPConnection& Client) : FClient(Client) {}

  void OnStatusLine(const std::string& Line) override {
    if (FClient.FReply->Probing()) {
      FClient.FTransaction->Status100Error = Line;
      return;
    }
    // The last status line is the final reply's: what decides anything
    // is read from there on.
    FClient.FFinalReplyIndex = FClient.FHeaders.Count();
    FClient.FHeaders.Add(Line);
    FClient.DecodeStatus(Line);
  }
  void OnNoStatusLine() override { FClient.FResultCode = 0; }
  void OnInterimLine(std::string Line) override { FClient.FHeaders.Add(std::move(Line)); }
  void OnHeaderLine(std::string Line) override { FClient.FHeaders.Add(std::move(Line)); }
  int OnBody(const char* Data, size_t Len) override { return FClient.TakeBodyPiece(Data, Len); }
  void OnTrailerLine(std::string Line) override { FClient.FTrailer.Add(std::move(Line)); }

 private:
  THTTPConnection& FClient;
};

// The client's bounds apply on top of a line bound the caller set on the
// socket; the document's bound does not apply to a sink.
void THTTPConnection::StartReply(bool Probe) {
  if (!FReply) FReply = std::make_unique<THttpReplyParser>();
  // The probe's failure is not this reply's.
  FTransaction->ReplyErrorText.clear();
  THttpReplySettings S;
  S.Probe = Probe;
  S.UsingProxy = FTransaction->UsingProxy;
  S.ConvertLineEnd = FSock->ConvertLineEnd();
  S.MaxHeaderLineLength = TighterBound(FSock->MaxLineLength(), FMaxHeaderLineLength);
  S.MaxChunkLineLength = TighterBound(FSock->MaxLineLength(), FMaxChunkLineLength);
  S.MaxHeaderBlockSize = FMaxHeaderBlockSize;
  S.MaxHeaderLines = FMaxHeaderLines;
  S.MaxInterimReplies = FMaxInterimReplies;
  S.MaxBody = FBodySink ? 0 : std::max<int64_t>(FMaxDocumentSize, 0);
  S.NoStatusLineIsBody = FProtocol == "0.9";
  // A sink is given nothing for a status line that never came.
  S.LineEndForLostStatus = !FBodySink;
  FReply->Start(S);
}

// The line buffer first, then the connection; bytes after the reply go
// back to the line buffer. A close that ends the reply is no error.
bool THTTPConnection::ReadReplyWhile(TReplyStage Stage) {
  if (FReplyScratch.empty()) FReplyScratch.resize(kReplyReadSize);
  char* const Scratch = FReplyScratch.data();
  TReplyEvents Events(*this);
  while (FReply->Stage() == Stage) {
    const int Got = FSock->RecvPacketBuffer(Scratch, kReplyReadSize, FTimeout);
    if (Got > 0) FTransaction->ReplyBytes += Got;
    const size_t Used = FReply->Feed(Scratch, static_cast<size_t>(Got), Events);
    FSock->Unread(Scratch + Used, static_cast<size_t>(Got) - Used);
    const int Error = FSock->LastError();
    if (Error != 0 && FReply->Stage() == Stage)
      FReply->End(Error, Events, Error == WSAECONNRESET && !FSock->ClosedByPeer());
  }
  if (FReply->Stage() == TReplyStage::Failed) {
    // The read's text for a close says "reset", which misnames a peer
    // that closed before the body was whole.
    std::string& Text = FTransaction->ReplyErrorText;
    if (FReply->CutShort()) Text = "The connection closed before the whole body arrived";
    if (Text.empty()) Text = FReply->ErrorText();
    const int Error = FReply->Error();
    if (Error != 0 && !Text.empty())
      FSock->SetLastError(Error, Text);
    else if (Error != 0 && Error != FSock->LastError())
      FSock->SetLastError(Error);
    return false;
  }
  if (FSock->LastError() != 0) FSock->ResetLastError();
  return true;
}

// Interim replies are skipped, their status and header lines staying
// ahead of the final one; a server without a status line is refused, but
// for HTTP/0.9, whose reply is body only.
bool THTTPConnection::ReadStatus() {
  Clear();
  FHoldsReply = true;
  if (!FTransaction->Status100Error.empty()) {
    FHeaders.Add(FTransaction->Status100Error);
    return true;
  }
  StartReply(false);
  return ReadReplyWhile(TReplyStage::Status);
}

bool THTTPConnection::ReadHeaderBlock() {
  TTransactionState& T = *FTransaction;
  T.ToClose = FProtocol != "1.1";
  // A block that breaks off still says what it said.
  const bool Read = ReadReplyWhile(TReplyStage::Headers);
  TReplyFraming Initial;
  Initial.MimeType = FMimeType;
  Initial.ToClose = T.ToClose;
  TReplyEvents Events(*this);
  FReply->TakeHeaders(Initial, Events);
  const TReplyFraming& Framing = FReply->Framing();
  T.BodySize = Framing.Size;
  T.TransferEncoding = Framing.TransferEncoding;
  FMimeType = Framing.MimeType;
  FMimeTypeFromReply = true;
  // After a length that says nothing usable, where the reply ends is
  // unknown: the connection is not kept. An HTTP/1.0 server closes
  // after its reply unless it says keep-alive, even to a 1.1 request.
  T.ToClose = Framing.ToClose || Framing.LengthUnusable || (IsHttp10Reply() && !Framing.KeepAlive);
  return Read;
}

bool THTTPConnection::IsHttp10Reply() const {
  const std::vector<std::string>& Lines = FHeaders.Lines();
  const size_t Final = FinalReplyLine();
  return Final < Lines.size() && StartsWithNoCase(Lines[Final], "HTTP/1.0 ");
}

bool THTTPConnection::NothingLeftOver() const {
  if (FSock->LineBufferLength() > 0) return false;
  TCustomSSL* Ssl = FSock->SSL();
  return !Ssl->SSLEnabled() || Ssl->WaitingData() == 0;
}

}  // namespace pxnet
