// The three ways a response body is delimited: by length, chunked, or by
// the server closing the connection.
#include <algorithm>
#include <cctype>

#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

enum class ChunkSize { Valid, Overflow };

// Reads a chunk-size field. Empty or non-hexadecimal text counts as 0 (the
// last chunk); hexadecimal digits beyond the 32-bit signed range are a
// broken body, not a last chunk.
ChunkSize ParseChunkSize(const std::string& S, int32_t& Size) {
  Size = 0;
  if (S.empty()) return ChunkSize::Valid;
  const bool AllHex = std::all_of(S.begin(), S.end(), [](char C) { return HexDigitValue(C) >= 0; });
  if (!AllHex) return ChunkSize::Valid;
  if (!HexToIntStrict(S, Size)) {
    Size = 0;
    return ChunkSize::Overflow;
  }
  return ChunkSize::Valid;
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
  do {
    const std::string S = FSock->RecvPacket(FTimeout);
    if (FSock->LastError() == 0) FDocument.Write(S.data(), static_cast<int64_t>(S.size()));
  } while (FSock->LastError() == 0);
  // The server closing the connection is the normal end of such a body.
  if (FSock->LastError() == WSAECONNRESET) {
    FSock->ResetLastError();
    return true;
  }
  return false;
}

bool THTTPClient::ReadIdentity(int Size) {
  if (Size < 1) return true;
  FDownloadSize = Size;
  FDocument.Reserve(FDocument.Position() + Size);
  FSock->RecvStreamSize(FDocument, FTimeout, Size);
  FDocument.SetPosition(FDocument.Size());
  return FSock->LastError() == 0;
}

bool THTTPClient::ReadChunked() {
  while (true) {
    const std::string Line = RecvNonEmptyLine();
    if (FSock->LastError() != 0) break;
    const std::string S = Trim(SeparateLeft(Trim(SeparateLeft(Line, " ")), ";"));
    int32_t Size = 0;
    if (ParseChunkSize(S, Size) == ChunkSize::Overflow) return false;
    // The last chunk: its trailer and the final empty line stay unread.
    if (Size == 0) break;
    if (!ReadIdentity(Size)) break;
  }
  return FSock->LastError() == 0;
}

}  // namespace pxnet
