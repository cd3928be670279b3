// The reply side of a transaction: the status line, the header block and
// what its lines say, and the cookies.
#include <algorithm>
#include <string_view>

#include "httpclient_content_decoding.h"
#include "httpclient_reply_parser.h"
#include "httpclient_transaction_state.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// A whole decimal number that fits 64 bits, with an optional sign.
bool ParseLength(const std::string& S, int64_t& Value) {
  if (S.empty()) return false;
  size_t i = S[0] == '-' || S[0] == '+' ? 1 : 0;
  if (i == S.size()) return false;
  uint64_t V = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    if (V > (uint64_t{INT64_MAX} - static_cast<uint64_t>(S[i] - '0')) / 10) return false;
    V = V * 10 + static_cast<uint64_t>(S[i] - '0');
  }
  Value = S[0] == '-' ? -static_cast<int64_t>(V) : static_cast<int64_t>(V);
  return true;
}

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
class THTTPClient::TReplyEvents final : public THttpReplyEvents {
 public:
  explicit TReplyEvents(THTTPClient& Client) : FClient(Client) {}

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
  THTTPClient& FClient;
};

// The client's bounds apply on top of a line bound the caller set on the
// socket; the document's bound does not apply to a sink.
void THTTPClient::StartReply(bool Probe) {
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
bool THTTPClient::ReadReplyWhile(TReplyStage Stage) {
  if (FReplyScratch.empty()) FReplyScratch.resize(kReplyReadSize);
  char* const Scratch = FReplyScratch.data();
  TReplyEvents Events(*this);
  while (FReply->Stage() == Stage) {
    const int Got = FSock->RecvPacketBuffer(Scratch, kReplyReadSize, FTimeout);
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
bool THTTPClient::ReadStatus() {
  Clear();
  FHoldsReply = true;
  if (!FTransaction->Status100Error.empty()) {
    FHeaders.Add(FTransaction->Status100Error);
    return true;
  }
  StartReply(false);
  return ReadReplyWhile(TReplyStage::Status);
}

bool THTTPClient::ReadHeaderBlock() {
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
  // unknown: the connection is not kept.
  T.ToClose = Framing.ToClose || Framing.LengthUnusable;
  return Read;
}

namespace {

// Without the optional white space (spaces and TABs) around it.
std::string_view TrimOws(std::string_view V) {
  const auto Ows = [](char C) { return C == ' ' || C == '\t'; };
  while (!V.empty() && Ows(V.front())) V.remove_prefix(1);
  while (!V.empty() && Ows(V.back())) V.remove_suffix(1);
  return V;
}

// The field value of a header line: what follows the colon.
std::string_view FieldValue(std::string_view Line) {
  const size_t Colon = Line.find(':');
  return Colon == std::string_view::npos ? std::string_view() : TrimOws(Line.substr(Colon + 1));
}

// Each coding of a Transfer-Encoding list: chunked may come once, as the
// last; identity changes nothing; any other coding is not read here.
void InterpretTransferCodings(std::string_view List, TReplyFraming& Framing) {
  while (!List.empty()) {
    const size_t Comma = List.find(',');
    const std::string_view Coding = TrimOws(List.substr(0, Comma));
    List = Comma == std::string_view::npos ? std::string_view() : List.substr(Comma + 1);
    if (Coding.empty() || SameTextNoCase(Coding, "identity")) continue;
    const bool Chunked = SameTextNoCase(Coding, "chunked");
    // Chunked twice, a coding after it, or a coding without it last.
    if (!Chunked || Framing.TransferEncoding == TE_CHUNKED) Framing.TransferCodingRefused = true;
    if (Chunked) Framing.TransferEncoding = TE_CHUNKED;
  }
}

}  // namespace

void InterpretHeaderLine(const std::string& Line, bool UsingProxy, TReplyFraming& Framing) {
  // Most lines name none of the fields below; the first letter tells.
  const char First = Line.empty() ? '\0' : AsciiUpper(Line[0]);
  if (First != 'C' && First != 'T' && First != 'P') return;
  if (StartsWithNoCase(Line, "CONTENT-LENGTH:")) {
    int64_t Size = -1;
    const bool Number = ParseLength(std::string(FieldValue(Line)), Size);
    Framing.Size = Number ? Size : -1;
    Framing.LengthUnusable = !Number || Size < 0;
    if (Number && Size != -1 && Framing.TransferEncoding == TE_UNKNOWN)
      Framing.TransferEncoding = TE_IDENTITY;
  } else if (StartsWithNoCase(Line, "CONTENT-TYPE:")) {
    Framing.MimeType = std::string(FieldValue(Line));
  } else if (StartsWithNoCase(Line, "TRANSFER-ENCODING:")) {
    // Chunked wins over a length, whatever came before or after it.
    InterpretTransferCodings(FieldValue(Line), Framing);
  }
  const char* ConnectionHeader = UsingProxy ? "PROXY-CONNECTION:" : "CONNECTION:";
  if (StartsWithNoCase(Line, ConnectionHeader) && ContainsNoCase(Line, "CLOSE"))
    Framing.ToClose = true;
}

bool THTTPClient::NothingLeftOver() const {
  if (FSock->LineBufferLength() > 0) return false;
  TCustomSSL* Ssl = FSock->SSL();
  return !Ssl->SSLEnabled() || Ssl->WaitingData() == 0;
}

}  // namespace pxnet
