// The socket's connect limit: one budget for a connection's set-up, and
// a connect that ends within it.
#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

// Only the outermost set-up changes the budget. A nested one finds FSettingUp already true and
// does nothing, here or in the destructor, so the limit is counted once and the saved budget comes
// back only when the outermost ends.
TConnectionSetUp::TConnectionSetUp(TBlockSocket& Sock)
    : FSock(Sock), FOutermost(!Sock.FSettingUp), FSaved(Sock.WaitBudget()) {
  if (!FOutermost) return;
  FSock.FSettingUp = true;
  FSock.SetWaitBudget(FSaved.Narrowed(FSock.ConnectTimeout()));
}

TConnectionSetUp::~TConnectionSetUp() {
  if (!FOutermost) return;
  FSock.SetWaitBudget(FSaved);
  FSock.FSettingUp = false;
}

// Makes the connect non-blocking so that the wait can end after Limit. A handle that cannot be
// switched gets a plain connect, without Limit.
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
  // Set last, from the copy in Code, because switching the handle back may overwrite the thread's
  // last error.
  WSASetLastError(Code);
  return SOCKET_ERROR;
}

}  // namespace pxnet
