// The socket's time limits: a bounded connect, and one end for every wait
// of the socket.
#include <algorithm>

#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

void TBlockSocket::SetWaitDeadline(int Ms) {
  FWaitDeadlineSet = Ms > 0;
  FWaitDeadline = GetTick() + static_cast<uint32_t>(std::max(Ms, 0));
}

void TBlockSocket::RestoreWaitDeadline(const TWaitDeadline& Saved) {
  FWaitDeadlineSet = Saved.Set;
  FWaitDeadline = Saved.Tick;
}

void TBlockSocket::NarrowWaitDeadline(int Ms) {
  if (Ms <= 0) return;
  if (FWaitDeadlineSet && LimitWait(Ms) < Ms) return;  // the present one ends sooner
  SetWaitDeadline(Ms);
}

int TBlockSocket::LimitWait(int Timeout) const {
  if (!FWaitDeadlineSet) return Timeout;
  // The difference of two ticks read as signed copes with the wrap of the
  // 32-bit counter.
  const int Left = std::max(static_cast<int>(static_cast<int32_t>(FWaitDeadline - GetTick())), 0);
  return Timeout < 0 ? Left : std::min(Timeout, Left);
}

int TBlockSocket::ConnectWithin(const TVarSin& Sin, int Limit) {
  const int Handle = static_cast<int>(FSocket);
  const bool WasNonBlocking = HandleIsNonBlocking(Handle);
  if (!WasNonBlocking && !SetHandleBlocking(Handle, false)) return pxnet::Connect(FSocket, Sin);
  int Code = 0;
  if (pxnet::Connect(FSocket, Sin) == SOCKET_ERROR) {
    Code = WSAGetLastError();
    if (Code == WSAEINPROGRESS || Code == WSAEWOULDBLOCK) {
      TFDSet WriteSet = FFDSet;
      const int Ready = WaitForSockets(nullptr, &WriteSet, Limit);
      if (Ready == 0) {
        Code = WSAETIMEDOUT;
      } else if (Ready == SOCKET_ERROR) {
        Code = WSAGetLastError();
      } else {
        // Writable: the connect has ended, and SO_ERROR says how.
        int Err = 0;
        socklen_t Len = sizeof(Err);
        if (pxnet::getsockopt(FSocket, SOL_SOCKET, SO_ERROR, &Err, &Len) == SOCKET_ERROR)
          Code = WSAGetLastError();
        else
          Code = Err == 0 ? 0 : SocketErrorToWSA(Err);
      }
    }
  }
  if (!WasNonBlocking) SetHandleBlocking(Handle, true);
  if (Code == 0) return 0;
  WSASetLastError(Code);
  return SOCKET_ERROR;
}

}  // namespace pxnet
