// The reply side of a transaction: the status line, the header block and
// what its lines say, and the cookies.
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

std::string THTTPClient::RecvNonEmptyLine() {
  std::string Line;
  do {
    Line = FSock->RecvString(FTimeout);
  } while (Line.empty() && FSock->LastError() == 0);
  return Line;
}

// The empty line that ends the block is added too.
void THTTPClient::RecvLinesUntilEmpty(TStringList& Block) {
  std::string Line;
  do {
    Line = FSock->RecvString(FTimeout);
    Block.Add(Line);
  } while (!Line.empty() && FSock->LastError() == 0);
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
  do {
    const std::string Line = RecvNonEmptyLine();
    if (StartsWithNoCase(Line, "HTTP/")) {
      FHeaders.Add(Line);
      DecodeStatus(Line);
    } else {
      WriteStrToStream(FDocument, Line + "\r\n");
      FResultCode = 0;
    }
  } while (FSock->LastError() == 0 && FResultCode == 100);
  return FSock->LastError() == 0;
}

bool THTTPClient::ReadHeaderBlock() {
  FToClose = FProtocol != "1.1";
  if (FHeaders.Count() == 0) return FSock->LastError() == 0;
  TStringList Block;
  if (!FStatus100Error.empty())
    Block = std::move(FStatus100Headers);
  else
    RecvLinesUntilEmpty(Block);
  TReplyFraming Framing;
  Framing.MimeType = FMimeType;
  Framing.ToClose = FToClose;
  int X = 0;
  while (X < Block.Count()) {
    const std::string S = NormalizeHeader(Block, X);
    FHeaders.Add(S);
    InterpretHeaderLine(S, FUsingProxy, Framing);
  }
  FBodySize = Framing.Size;
  FTransferEncoding = Framing.TransferEncoding;
  FMimeType = Framing.MimeType;
  FToClose = Framing.ToClose;
  return FSock->LastError() == 0;
}

void InterpretHeaderLine(const std::string& Line, bool UsingProxy, TReplyFraming& Framing) {
  if (StartsWithNoCase(Line, "CONTENT-LENGTH:")) {
    Framing.Size = StrToIntDef(Trim(SeparateRight(Line, " ")), -1);
    if (Framing.Size != -1 && Framing.TransferEncoding == TE_UNKNOWN)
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

void THTTPClient::ParseCookies() {
  for (const std::string& Line : FHeaders.Lines()) {
    if (!StartsWithNoCase(Line, "set-cookie:")) continue;
    std::string S = SeparateRight(Line, ":");
    S = Trim(SeparateLeft(S, ";"));
    const std::string Name = Trim(SeparateLeft(S, "="));
    const std::string Value = Trim(SeparateRight(S, "="));
    FCookies.SetValue(Name, Value);
  }
}

}  // namespace pxnet
