// The request body after the header block: from the document's memory,
// or piece by piece from the caller's source, by length or chunked.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "http_connection.h"

namespace pxnet {

namespace {

// What the source is asked for at a time.
constexpr size_t kSourcePiece = 65536;

std::string ChunkHead(size_t Size) {
  char Head[24];
  const int Len = std::snprintf(Head, sizeof Head, "%zx\r\n", Size);
  return std::string(Head, static_cast<size_t>(Len));
}

}  // namespace

void THTTPConnection::SendBody() {
  if (FBodySource) {
    SendFromSource();
  } else {
    SendDocument();
  }
}

// SendBuffer counts in 32 bits, so a large document goes out in several
// calls; with a progress callback in pieces of the source's size, each
// one told.
void THTTPConnection::SendDocument() {
  FUploadSize = FDocument.Size();
  const int64_t Piece = FProgress ? static_cast<int64_t>(kSourcePiece) : int64_t{1} << 30;
  const char* Memory = FDocument.Memory();
  for (int64_t Sent = 0; Sent < FDocument.Size() && FSock->LastError() == 0;) {
    const int64_t Size = std::min(Piece, FDocument.Size() - Sent);
    FSock->SendBuffer(Memory + Sent, static_cast<int>(Size));
    Sent += Size;
    if (FSock->LastError() == 0) ReportUpload(Sent);
  }
}

void THTTPConnection::SendFromSource() {
  const bool Chunked = FBodySourceLength < 0;
  // A chunk's head and end go out in the same send as its data.
  std::vector<char> Buffer(kSourcePiece + 32);
  constexpr size_t kRoomForHead = 16;
  FUploadSize = 0;
  while (FSock->LastError() == 0) {
    size_t Want = kSourcePiece;
    if (!Chunked) Want = static_cast<size_t>(std::min<int64_t>(Want, FBodySourceLength - FUploadSize));
    if (Want == 0) return;  // all that was announced has gone
    const int64_t Got = FBodySource(Buffer.data() + kRoomForHead, Want);
    if (Got < 0 || static_cast<size_t>(Got) > Want) {
      FSock->SetLastError(WSAECONNABORTED);
      return;
    }
    if (Got == 0) break;
    const size_t Size = static_cast<size_t>(Got);
    char* Data = Buffer.data() + kRoomForHead;
    size_t Length = Size;
    if (Chunked) {
      const std::string Head = ChunkHead(Size);
      Data -= Head.size();
      std::copy(Head.begin(), Head.end(), Data);
      Data[Head.size() + Size] = '\r';
      Data[Head.size() + Size + 1] = '\n';
      Length += Head.size() + 2;
    }
    FSock->SendBuffer(Data, static_cast<int>(Length));
    FUploadSize += Got;
    if (FSock->LastError() == 0) ReportUpload(FUploadSize);
  }
  if (FSock->LastError() != 0) return;
  if (Chunked)
    FSock->SendString("0\r\n\r\n");
  else if (FUploadSize < FBodySourceLength)
    // The server still waits for the rest of what was announced.
    FSock->SetLastError(WSAEINVAL);
}

}  // namespace pxnet
