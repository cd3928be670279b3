// The reply side of a transaction: the status line, the header block and
// what its lines say, and the cookies.
#include <ctime>
#include <unordered_map>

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

}  // namespace

// The client's bound applies on top of any the caller set on the socket.
std::string THTTPClient::RecvLine(int MaxLength) {
  const int Saved = FSock->MaxLineLength();
  FSock->SetMaxLineLength(TighterBound(Saved, MaxLength));
  std::string Line = FSock->RecvString(FTimeout);
  FSock->SetMaxLineLength(Saved);
  return Line;
}

std::string THTTPClient::RecvNonEmptyLine(int MaxLength) {
  std::string Line;
  do {
    Line = RecvLine(MaxLength);
  } while (Line.empty() && FSock->LastError() == 0);
  return Line;
}

// The empty line that ends the block is added too; the bounds count the
// other lines and their bytes.
void THTTPClient::RecvLinesUntilEmpty(TStringList& Block) {
  int Lines = 0;
  int64_t Bytes = 0;
  while (true) {
    std::string Line = RecvLine(FMaxHeaderLineLength);
    const size_t Size = Line.size();
    Block.Add(std::move(Line));
    if (Size == 0 || FSock->LastError() != 0) return;
    Bytes += static_cast<int64_t>(Size);
    const bool TooMany = FMaxHeaderLines > 0 && ++Lines > FMaxHeaderLines;
    const bool TooLarge = FMaxHeaderBlockSize > 0 && Bytes > FMaxHeaderBlockSize;
    if (TooMany || TooLarge) {
      FSock->SetLastError(WSAENOBUFS);
      return;
    }
  }
}

// Interim "100" replies are skipped, their status lines staying ahead of
// the final one; a server without a status line sends body right away.
bool THTTPClient::ReadStatus() {
  Clear();
  FBodySize = -1;
  FTransferEncoding = TE_UNKNOWN;
  if (!FStatus100Error.empty()) {
    FHeaders.Add(FStatus100Error);
    return true;
  }
  int Interim = 0;
  do {
    const std::string Line = RecvNonEmptyLine(FMaxHeaderLineLength);
    if (StartsWithNoCase(Line, "HTTP/")) {
      FHeaders.Add(Line);
      DecodeStatus(Line);
    } else {
      // A failed read's empty result takes this branch too; the document
      // then holds the line end alone, a sink is given nothing.
      FResultCode = 0;
      if (FSock->LastError() == 0 || !FBodySink) DeliverBody(Line + "\r\n");
    }
    if (FResultCode == 100 && FMaxInterimReplies > 0 && ++Interim > FMaxInterimReplies)
      FSock->SetLastError(WSAENOBUFS);
  } while (FSock->LastError() == 0 && FResultCode == 100);
  return FSock->LastError() == 0;
}

bool THTTPClient::ReadHeaderBlock() {
  FToClose = FProtocol != "1.1";
  if (FHeaders.Count() == 0) return FSock->LastError() == 0;
  TStringList& Block = FReplyLines;
  Block.Clear();
  if (!FStatus100Error.empty())
    Block = std::move(FStatus100Headers);
  else
    RecvLinesUntilEmpty(Block);
  TReplyFraming Framing;
  Framing.MimeType = FMimeType;
  Framing.ToClose = FToClose;
  int X = 0;
  while (X < Block.Count()) {
    std::string S = TakeNormalizedHeader(Block, X);
    InterpretHeaderLine(S, FUsingProxy, Framing);
    FHeaders.Add(std::move(S));
  }
  // What was not moved out (continuation lines) is not kept.
  Block.Clear();
  FBodySize = Framing.Size;
  FTransferEncoding = Framing.TransferEncoding;
  FMimeType = Framing.MimeType;
  // After a length that says nothing usable, where the reply ends is
  // unknown: the connection is not kept.
  FToClose = Framing.ToClose || Framing.LengthUnusable;
  return FSock->LastError() == 0;
}

void InterpretHeaderLine(const std::string& Line, bool UsingProxy, TReplyFraming& Framing) {
  // Most lines name none of the fields below; the first letter tells.
  const char First = Line.empty() ? '\0' : AsciiUpper(Line[0]);
  if (First != 'C' && First != 'T' && First != 'P') return;
  if (StartsWithNoCase(Line, "CONTENT-LENGTH:")) {
    int64_t Size = -1;
    const bool Number = ParseLength(Trim(SeparateRight(Line, " ")), Size);
    Framing.Size = Number ? Size : -1;
    Framing.LengthUnusable = !Number || Size < 0;
    if (Number && Size != -1 && Framing.TransferEncoding == TE_UNKNOWN)
      Framing.TransferEncoding = TE_IDENTITY;
  } else if (StartsWithNoCase(Line, "CONTENT-TYPE:")) {
    Framing.MimeType = Trim(SeparateRight(Line, " "));
  } else if (StartsWithNoCase(Line, "TRANSFER-ENCODING:")) {
    // Chunked wins over a length, whatever came before or after it.
    if (ContainsNoCase(Trim(SeparateRight(Line, " ")), "CHUNKED"))
      Framing.TransferEncoding = TE_CHUNKED;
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
