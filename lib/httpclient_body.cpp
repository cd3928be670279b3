// The three ways a response body is delimited: by length, chunked, or by
// the server closing the connection.
#include <algorithm>

#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Room reserved up front for a body of announced length; a larger body
// grows the document as it arrives, so a length a server merely claims
// costs nothing.
constexpr int64_t kReserveCap = int64_t{64} << 20;

// A chunk size is hexadecimal digits only and fits a 32-bit signed
// number; anything else (empty, "-1", "0x10", "zz", too many digits)
// breaks the body.
bool ParseChunkSize(const std::string& S, int32_t& Size) {
  Size = 0;
  if (S.empty()) return false;
  if (!std::all_of(S.begin(), S.end(), [](char C) { return HexDigitValue(C) >= 0; })) return false;
  return HexToIntStrict(S, Size);
}

}  // namespace

bool THTTPClient::ReadBody(const std::string& Method) {
  if (SameTextNoCase(Method, "HEAD") || FResultCode == 204 || FResultCode == 304) return true;
  switch (FTransferEncoding) {
    case TE_IDENTITY: return ReadIdentity(FBodySize);
    case TE_CHUNKED: return ReadChunked();
    case TE_UNKNOWN: break;
  }
  return ReadUnknown();
}

bool THTTPClient::ReadUnknown() {
  FSock->RecvStreamRaw(FDocument, FTimeout);
  // The server closing the connection is the normal end of such a body.
  if (FSock->LastError() == WSAECONNRESET) {
    FSock->ResetLastError();
    return true;
  }
  return false;
}

bool THTTPClient::ReadIdentity(int64_t Size) {
  if (Size < 1) return true;
  FDownloadSize = Size;
  FDocument.Reserve(FDocument.Position() + std::min(Size, kReserveCap));
  FSock->RecvStreamSize(FDocument, FTimeout, Size);
  FDocument.SetPosition(FDocument.Size());
  return FSock->LastError() == 0;
}

bool THTTPClient::ReadChunked() {
  while (true) {
    const std::string Line = RecvNonEmptyLine(FMaxChunkLineLength);
    if (FSock->LastError() != 0) return false;
    const std::string S = Trim(SeparateLeft(Trim(SeparateLeft(Line, " ")), ";"));
    int32_t Size = 0;
    if (!ParseChunkSize(S, Size)) return false;
    if (Size == 0) break;
    if (!ReadIdentity(Size)) return false;
  }
  ReadTrailer();
  return FSock->LastError() == 0;
}

// The trailer and the empty line that ends it are read, so that nothing of
// this reply is left for the next one; its lines join the headers, before
// the empty line that ends them.
void THTTPClient::ReadTrailer() {
  TStringList Trailer;
  RecvLinesUntilEmpty(Trailer);
  if (FSock->LastError() == WSAECONNRESET) {
    // The body is whole; a server that closes without the final empty
    // line ends the reply there, and the connection is not kept.
    FSock->ResetLastError();
    ForgetConnection();
    return;
  }
  if (FSock->LastError() != 0) return;
  const int Insert = FHeaders.Count() > 0 && FHeaders[FHeaders.Count() - 1].empty()
                         ? FHeaders.Count() - 1
                         : FHeaders.Count();
  for (int i = 0; i + 1 < Trailer.Count(); ++i) FHeaders.Insert(Insert + i, Trailer[i]);
}

}  // namespace pxnet
