// Sending a buffer in pieces, plain or through the TLS layer.
#include <algorithm>

#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

int TBlockSocket::SendBuffer(const void* Buffer, int Length) {
  int Result = 0;
  if (TestStopFlag()) return 0;
  ResetLastError();
  DoMonitor(true, Buffer, Length);
  const char* p = static_cast<const char*>(Buffer);
  int sent = 0;
  while (sent < Length) {
    const int piece = std::min(Length - sent, FSendMaxChunk);
    if (piece <= 0) break;
    if (!LimitBandwidth(piece, FMaxSendBandwidth, FNextSend)) break;
    const int r = SendPiece(p + sent, piece);
    if (FLastError != 0) break;
    sent += r;
    Result += r;
    FSentSinceRead = true;
    AddCount(FSendCounter, r);
    DoStatus(HR_WriteCount, std::to_string(r));
  }
  ExceptCheck();
  return Result;
}

// A part sent counts as sent. A non-blocking handle whose send buffer is
// full is given NonblockSendTimeout for room once.
int TBlockSocket::SendPiece(const char* Data, int Len) {
  if (FWaitBudget.Limited()) return SendPieceByDeadline(Data, Len);
  int r = pxnet::Send(FSocket, Data, Len, 0);
  SockCheck(r);
  if (FLastError == WSAEWOULDBLOCK) {
    if (CanWrite(FNonblockSendTimeout)) {
      r = pxnet::Send(FSocket, Data, Len, 0);
      SockCheck(r);
    } else if (FLastError == 0) {
      FLastError = WSAETIMEDOUT;
    }
  }
  return r;
}

// Under a wait deadline a full send buffer is waited for until the
// deadline rather than blocked on. Room a wait reported may be taken by
// the time of the send, so the wait is made again as often as needed.
int TBlockSocket::SendPieceByDeadline(const char* Data, int Len) {
  while (true) {
    const int r = SendNoWait(FSocket, Data, Len);
    SockCheck(r);
    if (FLastError != WSAEWOULDBLOCK) return r;
    const int Left = FWaitBudget.Left();
    // A wait that fails keeps its own error.
    if (Left == 0 || !CanWrite(Left)) {
      if (FLastError == 0 || FLastError == WSAEWOULDBLOCK) FLastError = WSAETIMEDOUT;
      return r;
    }
  }
}

int TTCPBlockSocket::SendPiece(const char* Data, int Len) {
  if (!FSSL->SSLEnabled()) return TBlockSocket::SendPiece(Data, Len);
  const int r = FSSL->SendBuffer(Data, Len);
  // A TLS layer that sends nothing without saying why would loop forever.
  if (FSSL->LastError() != 0 || r <= 0) FLastError = SSLFailureCode();
  return r;
}

void TBlockSocket::SendString(const std::string& Data) {
  if (Data.empty()) return;
  SendBuffer(Data.data(), static_cast<int>(Data.size()));
}

}  // namespace pxnet
