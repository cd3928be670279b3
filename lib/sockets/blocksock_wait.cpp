// Timed waits for data or for room to send, and the count of bytes that
// can be read without waiting.
#include <algorithm>

#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

bool TBlockSocket::InternalCanRead(int Timeout) {
  TFDSet ReadSet = FFDSet;
  int x = WaitForSockets(&ReadSet, nullptr, FWaitBudget.Cap(Timeout));
  SockCheck(x);
  if (FLastError != 0) x = 0;
  return x > 0;
}

bool TBlockSocket::CanRead(int Timeout) {
  int passes = 0;
  int first = Timeout;
  if (FHeartbeatRate != 0 && Timeout != -1) {
    passes = Timeout / FHeartbeatRate;
    first = Timeout % FHeartbeatRate;
  }
  bool Result = InternalCanRead(first);
  // A wait that failed is not made again: that would hide why it failed.
  const bool TimedOut = !Result && FLastError == 0;
  if (TimedOut && FHeartbeatRate == 0) {
    // Without a heartbeat the pass below would only poll once more at
    // once; what remains of it is the stop request.
    if (FStopFlag) FStopFlag = false;
  } else if (TimedOut) {
    for (int n = 0; n <= passes; ++n) {
      DoHeartbeat();
      if (FStopFlag) {
        FStopFlag = false;
        Result = false;
        break;
      }
      Result = InternalCanRead(FHeartbeatRate);
      if (Result || FLastError != 0) break;
    }
  }
  ExceptCheck();
  if (Result) DoStatus(HR_CanRead, "");
  return Result;
}

bool TBlockSocket::CanWrite(int Timeout) {
  TFDSet WriteSet = FFDSet;
  int x = WaitForSockets(nullptr, &WriteSet, FWaitBudget.Cap(Timeout));
  SockCheck(x);
  if (FLastError != 0) x = 0;
  const bool Result = x > 0;
  ExceptCheck();
  if (Result) DoStatus(HR_CanWrite, "");
  return Result;
}

int TBlockSocket::WaitingData() {
  uint32_t x = 0;
  if (ioctlsocket(FSocket, FIONREAD, &x) != 0) x = 0;
  return static_cast<int>(std::min<uint32_t>(x, kMaxPacket));
}

int TTCPBlockSocket::WaitingData() {
  int Result = 0;
  if (FSSL->SSLEnabled() && FSocket != INVALID_SOCKET) Result = FSSL->WaitingData();
  if (Result == 0) Result = TBlockSocket::WaitingData();
  return Result;
}

}  // namespace pxnet
