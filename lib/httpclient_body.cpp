// The three ways a response body is delimited: by length, chunked, or by
// the server closing the connection; and where the body goes: into the
// document, within its bound, or to the caller's sink.
#include <algorithm>
#include <cstdint>
#include <ostream>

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
  if (FBodySink)
    FSock->RecvStreamUntilClosed(FBodySink, FTimeout);
  else
    FSock->RecvStreamUntilClosed(FDocument, FTimeout, DocumentRoom());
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
  if (FBodySink) {
    FSock->RecvStreamSize(FBodySink, FTimeout, Size);
    return FSock->LastError() == 0;
  }
  // Up to the bound, then the bound's failure; what came stays.
  const int64_t Take = std::min(Size, DocumentRoom());
  FDocument.Reserve(FDocument.Position() + std::min(Take, kReserveCap));
  FSock->RecvStreamSize(FDocument, FTimeout, Take);
  FDocument.SetPosition(FDocument.Size());
  if (FSock->LastError() == 0 && Take < Size) FSock->SetLastError(WSAENOBUFS);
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

bool THTTPClient::DeliverBody(const std::string& Data) {
  if (FBodySink) {
    if (FBodySink(Data.data(), Data.size())) return true;
    FSock->SetLastError(WSAECONNABORTED);
    return false;
  }
  const int64_t Size = static_cast<int64_t>(Data.size());
  const int64_t Room = DocumentRoom();
  FDocument.Write(Data.data(), std::min(Size, Room));
  if (Size <= Room) return true;
  FSock->SetLastError(WSAENOBUFS);
  return false;
}

int64_t THTTPClient::DocumentRoom() const {
  if (FMaxDocumentSize <= 0) return INT64_MAX;
  return std::max<int64_t>(FMaxDocumentSize - FDocument.Size(), 0);
}

void THTTPClient::SetBodyStream(std::ostream& Stream) {
  FBodySink = [&Stream](const char* Data, size_t Len) {
    Stream.write(Data, static_cast<std::streamsize>(Len));
    return !Stream.fail();
  };
}

}  // namespace pxnet
