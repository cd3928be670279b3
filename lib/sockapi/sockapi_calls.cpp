// The calls the socket classes make, the same on every system: the
// descriptor set, the wrappers that take the address record, and waiting.
#include <algorithm>
#include <cstring>

#include "sockapi_binding.h"

namespace pxnet {

// The count check keeps writes inside fd_array: once FD_SETSIZE_PX handles are stored, a further
// socket is not added and the caller gets no sign of it. A socket added twice takes two places.
void FD_SET(TSocket Socket, TFDSet& FDSet) {
  if (FDSet.fd_count < FD_SETSIZE_PX) FDSet.fd_array[FDSet.fd_count++] = Socket;
}

void FD_ZERO(TFDSet& FDSet) { FDSet.fd_count = 0; }

// The clamp keeps the search inside the array even if fd_count holds a larger value.
bool FD_ISSET(TSocket Socket, const TFDSet& FDSet) {
  const uint32_t Count = std::min<uint32_t>(FDSet.fd_count, FD_SETSIZE_PX);
  return std::find(FDSet.fd_array, FDSet.fd_array + Count, Socket) != FDSet.fd_array + Count;
}

namespace {
// The wrappers answer like a failed call when the library is not bound.
int NotBound() {
  WSASetLastError(WSANOTINITIALISED);
  return SOCKET_ERROR;
}
sockaddr* AsSockAddr(TVarSin& Sin) { return reinterpret_cast<sockaddr*>(&Sin); }
const sockaddr* AsSockAddr(const TVarSin& Sin) { return reinterpret_cast<const sockaddr*>(&Sin); }
}  // namespace

int Bind(TSocket s, const TVarSin& addr) {
  if (ssBind == nullptr) return NotBound();
  return ssBind(s, AsSockAddr(addr), static_cast<socklen_t>(SizeOfVarSin(addr)));
}

int Connect(TSocket s, const TVarSin& addr) {
  if (ssConnect == nullptr) return NotBound();
  return ssConnect(s, AsSockAddr(addr), static_cast<socklen_t>(SizeOfVarSin(addr)));
}

int SendTo(TSocket s, const void* Buf, int Len, int Flags, const TVarSin& addrTo) {
  if (ssSendTo == nullptr) return NotBound();
  // Address and length are both taken from this one copy, so they agree with each other.
  const TVarSin Copy = addrTo;
  return ssSendTo(s, Buf, Len, Flags, AsSockAddr(Copy), static_cast<socklen_t>(SizeOfVarSin(Copy)));
}

int GetSockName(TSocket s, TVarSin& addr) {
  if (ssGetSockName == nullptr) return NotBound();
  // Cleared first, so a failed call does not leave the caller's earlier address in the record.
  std::memset(&addr, 0, sizeof(addr));
  // Goes in as the room available in the record; the call may overwrite it.
  socklen_t Len = sizeof(addr);
  return ssGetSockName(s, AsSockAddr(addr), &Len);
}

int GetPeerName(TSocket s, TVarSin& addr) {
  if (ssGetPeerName == nullptr) return NotBound();
  std::memset(&addr, 0, sizeof(addr));
  socklen_t Len = sizeof(addr);
  return ssGetPeerName(s, AsSockAddr(addr), &Len);
}

TSocket Accept(TSocket s, TVarSin& addr) {
  if (ssAccept == nullptr) {
    // Called for the error code alone, since this function reports failure as a handle value.
    NotBound();
    return INVALID_SOCKET;
  }
  socklen_t Len = sizeof(addr);
  return ssAccept(s, AsSockAddr(addr), &Len);
}

int RecvFrom(TSocket s, void* Buf, int Len, int Flags, TVarSin& From) {
  if (ssRecvFrom == nullptr) return NotBound();
  socklen_t FromLen = sizeof(From);
  return ssRecvFrom(s, Buf, CappedRecvLength(Len), Flags, AsSockAddr(From), &FromLen);
}

int Send(TSocket s, const void* Buf, int Len, int Flags) {
  if (ssSend == nullptr) return NotBound();
  return ssSend(s, Buf, Len, Flags);
}

int Recv(TSocket s, void* Buf, int Len, int Flags) {
  if (ssRecv == nullptr) return NotBound();
  return ssRecv(s, Buf, CappedRecvLength(Len), Flags);
}

timeval MsToTimeval(int Ms) {
  timeval Tv{};
  Tv.tv_sec = Ms / 1000;
  // The remainder in microseconds: 1500 ms gives 1 s and 500000 us.
  Tv.tv_usec = (Ms % 1000) * 1000;
  return Tv;
}

int WaitForSockets(TFDSet* ReadSet, TFDSet* WriteSet, int Timeout) {
  if (select == nullptr) return NotBound();
  timeval Tv = MsToTimeval(std::max(Timeout, 0));
  // Just -1 passes a null time and waits without limit; other negative values, such as -5, were
  // raised to 0 above and return at once.
  return select(0, ReadSet, WriteSet, nullptr, Timeout == -1 ? nullptr : &Tv);
}

std::string GetHostName() {
  char Buffer[255] = {};
  // The last byte is held back and stays zero, so the text ends even if a long name fills the
  // rest. Unbound, the result is an empty string.
  if (ssGetHostName != nullptr) ssGetHostName(Buffer, sizeof(Buffer) - 1);
  return std::string(Buffer);
}

}  // namespace pxnet
