// The Windows part of the socket binding: Windows Sockets 2 loaded from
// DLLStackName ("ws2_32.dll") with every entry point looked up by its
// exported name. The calls, their error codes (WSAGetLastError) and select
// on the descriptor set are the library's own. The binding adds one thing:
// Windows cannot tell whether a socket is in non-blocking mode, so the
// binding remembers the mode each socket was switched to. On 64-bit
// Windows it also widens the 32-bit handles the library keeps to the
// system's 64-bit ones, and back.
#include <algorithm>
#include <mutex>
#include <type_traits>
#include <unordered_set>

#include "osutil_system.h"
#include "sockapi_binding.h"

namespace pxnet {

std::string DLLStackName = "ws2_32.dll";
std::string DLLWship6 = "wship6.dll";

namespace {

// The exports behind the three adapters below.
closesocket_proc RawCloseSocket = nullptr;
ioctlsocket_proc RawIoctlSocket = nullptr;
ssAccept_proc RawAccept = nullptr;

// The sockets switched to non-blocking mode through the binding.
std::mutex NonBlockingLock;
std::unordered_set<TSocket> NonBlockingSockets;

void RememberMode(TSocket S, bool NonBlocking) {
  std::lock_guard<std::mutex> Lock(NonBlockingLock);
  if (NonBlocking)
    NonBlockingSockets.insert(S);
  else
    NonBlockingSockets.erase(S);
}

bool RememberedNonBlocking(TSocket S) {
  std::lock_guard<std::mutex> Lock(NonBlockingLock);
  return NonBlockingSockets.count(S) != 0;
}

// The bookkeeping must not change the code a failed call left.
class TKeepLastError {
 public:
  TKeepLastError() : FCode(static_cast<int>(::GetLastError())) {}
  ~TKeepLastError() { ::SetLastError(static_cast<DWORD>(FCode)); }
  TKeepLastError(const TKeepLastError&) = delete;
  TKeepLastError& operator=(const TKeepLastError&) = delete;

 private:
  int FCode;
};

int PXNET_SOCKAPI_CALL AdCloseSocket(TSocket S) {
  const int Result = RawCloseSocket(S);
  TKeepLastError Keep;
  RememberMode(S, false);
  return Result;
}

int PXNET_SOCKAPI_CALL AdIoctlSocket(TSocket S, uint32_t Cmd, uint32_t* Arg) {
  const int Result = RawIoctlSocket(S, Cmd, Arg);
  if (Result == 0 && Cmd == static_cast<uint32_t>(FIONBIO) && Arg != nullptr)
    RememberMode(S, *Arg != 0);
  return Result;
}

// A socket accepted from a non-blocking listener is non-blocking too.
TSocket PXNET_SOCKAPI_CALL AdAccept(TSocket S, sockaddr* Addr, socklen_t* AddrLen) {
  const TSocket New = RawAccept(S, Addr, AddrLen);
  if (New != INVALID_SOCKET && RememberedNonBlocking(S)) {
    TKeepLastError Keep;
    uint32_t On = 1;
    if (RawIoctlSocket(New, static_cast<uint32_t>(FIONBIO), &On) == 0) RememberMode(New, true);
  }
  return New;
}

template <typename F>
void LookUp(F& Slot, void* Library, const char* Name) {
  Slot = reinterpret_cast<F>(SharedLibrarySymbol(Library, Name));
}

// The adapter stands in for an export that is there.
template <typename F>
void Adapt(F& Variable, F& Raw, F Adapter) {
  Raw = Variable;
  if (Variable != nullptr) Variable = Adapter;
}

// One call with the socket switched to non-blocking mode, unless it is
// already; the call's error code survives switching back.
template <typename Call>
int WithoutWaiting(TSocket S, Call Once) {
  if (RememberedNonBlocking(S)) return Once();
  if (!SetHandleBlocking(static_cast<int>(S), false)) return SOCKET_ERROR;
  const int Result = Once();
  const int Code = Result == SOCKET_ERROR ? WSAGetLastError() : 0;
  SetHandleBlocking(static_cast<int>(S), true);
  if (Result == SOCKET_ERROR) WSASetLastError(Code);
  return Result;
}

#if defined(_WIN64)
// A handle's low 32 bits are significant and the rest is their sign
// extension, so INVALID_SOCKET maps to INVALID_SOCKET both ways.
SOCKET Widen(TSocket S) { return static_cast<SOCKET>(static_cast<intptr_t>(static_cast<int32_t>(S))); }
TSocket Narrow(SOCKET S) { return static_cast<TSocket>(S); }

// An entry point whose first parameter (and, with SocketResult, whose
// result) is a socket handle, called with the system's width.
template <auto* Var, bool SocketResult = false, typename F = std::remove_pointer_t<decltype(Var)>>
struct TWidened;
template <auto* Var, bool SocketResult, typename R, typename... A>
struct TWidened<Var, SocketResult, R(PXNET_SOCKAPI_CALL*)(TSocket, A...)> {
  using Raw = std::conditional_t<SocketResult, SOCKET, R>(PXNET_SOCKAPI_CALL*)(SOCKET, A...);
  static inline Raw Export = nullptr;
  static R PXNET_SOCKAPI_CALL Call(TSocket S, A... Args) {
    if constexpr (SocketResult)
      return Narrow(Export(Widen(S), Args...));
    else
      return Export(Widen(S), Args...);
  }
  static void Bind() {
    // The variable holds the export as looked up, under the library's type.
    Export = reinterpret_cast<Raw>(reinterpret_cast<void*>(*Var));
    if (*Var != nullptr) *Var = &Call;
  }
};

using TRawSocket = SOCKET(PXNET_SOCKAPI_CALL*)(int, int, int);
using TRawSelect = int(PXNET_SOCKAPI_CALL*)(int, fd_set*, fd_set*, fd_set*, const timeval*);
using TRawFDIsSet = int(PXNET_SOCKAPI_CALL*)(SOCKET, fd_set*);
TRawSocket RawSocket = nullptr;
TRawSelect RawSelect = nullptr;
TRawFDIsSet RawFDIsSet = nullptr;

TSocket PXNET_SOCKAPI_CALL WideSocket(int Af, int Type, int Protocol) {
  return Narrow(RawSocket(Af, Type, Protocol));
}

fd_set* ToNative(const TFDSet* Set, fd_set& Native) {
  if (Set == nullptr) return nullptr;
  Native.fd_count = std::min<u_int>(Set->fd_count, FD_SETSIZE);
  for (u_int I = 0; I < Native.fd_count; ++I) Native.fd_array[I] = Widen(Set->fd_array[I]);
  return &Native;
}

void FromNative(const fd_set& Native, TFDSet* Set) {
  if (Set == nullptr) return;
  Set->fd_count = std::min<u_int>(Native.fd_count, FD_SETSIZE_PX);
  for (u_int I = 0; I < Set->fd_count; ++I) Set->fd_array[I] = Narrow(Native.fd_array[I]);
}

int PXNET_SOCKAPI_CALL WideSelect(int N, TFDSet* Read, TFDSet* Write, TFDSet* Except, timeval* Timeout) {
  fd_set R, W, E;
  const int Result = RawSelect(N, ToNative(Read, R), ToNative(Write, W), ToNative(Except, E), Timeout);
  if (Result != SOCKET_ERROR) {
    FromNative(R, Read);
    FromNative(W, Write);
    FromNative(E, Except);
  }
  return Result;
}

int PXNET_SOCKAPI_CALL WideFDIsSet(TSocket S, TFDSet* Set) {
  fd_set Native;
  return RawFDIsSet(Widen(S), ToNative(Set, Native));
}

template <typename Raw, typename Var, typename Adapter>
void AdaptWide(Var& Variable, Raw& Export, Adapter Wide) {
  Export = reinterpret_cast<Raw>(reinterpret_cast<void*>(Variable));
  if (Variable != nullptr) Variable = Wide;
}

void WidenSocketHandles() {
  TWidened<&WSAIoctl>::Bind();
  TWidened<&closesocket>::Bind();
  TWidened<&ioctlsocket>::Bind();
  TWidened<&ssAccept, true>::Bind();
  TWidened<&ssBind>::Bind();
  TWidened<&ssConnect>::Bind();
  TWidened<&ssGetPeerName>::Bind();
  TWidened<&ssGetSockName>::Bind();
  TWidened<&getsockopt>::Bind();
  TWidened<&listen>::Bind();
  TWidened<&ssRecv>::Bind();
  TWidened<&ssRecvFrom>::Bind();
  TWidened<&ssSend>::Bind();
  TWidened<&ssSendTo>::Bind();
  TWidened<&setsockopt>::Bind();
  TWidened<&shutdown>::Bind();
  AdaptWide(socket, RawSocket, &WideSocket);
  AdaptWide(select, RawSelect, &WideSelect);
  AdaptWide(__WSAFDIsSet, RawFDIsSet, &WideFDIsSet);
}
#endif

}  // namespace

void BindSocketEntryPoints(void* Library) {
#define PXNET_BIND_ENTRY(Var, Result, Params, Export) LookUp(Var, Library, Export);
  PXNET_SOCKET_ENTRY_POINTS(PXNET_BIND_ENTRY)
#if defined(_WIN64)
  WidenSocketHandles();
#endif
  Adapt(closesocket, RawCloseSocket, &AdCloseSocket);
  Adapt(ioctlsocket, RawIoctlSocket, &AdIoctlSocket);
  Adapt(ssAccept, RawAccept, &AdAccept);
}

void BindAddressInfoEntryPoints(void* Library) {
  PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_BIND_ENTRY)
#undef PXNET_BIND_ENTRY
}

// Windows Sockets keeps its error code where the system keeps every
// thread's last error.
void WSASetLastError(int Code) { ::SetLastError(static_cast<DWORD>(Code)); }

int SocketErrorToWSA(int Code) { return Code; }

int RecvNoWait(TSocket s, void* Buf, int Len) {
  return WithoutWaiting(s, [&] { return Recv(s, Buf, Len, 0); });
}

int SendNoWait(TSocket s, const void* Buf, int Len) {
  return WithoutWaiting(s, [&] { return Send(s, Buf, Len, 0); });
}

// The system takes the time-outs as a count of milliseconds.
int SetTimeoutOption(TSocket s, int OptName, int Ms) {
  if (setsockopt == nullptr) return SOCKET_ERROR;
  const DWORD Value = Ms > 0 ? static_cast<DWORD>(Ms) : 0;
  return setsockopt(s, SOL_SOCKET, OptName, &Value, sizeof(Value));
}

bool HandleIsNonBlocking(int Handle) { return RememberedNonBlocking(static_cast<TSocket>(Handle)); }

bool SetHandleBlocking(int Handle, bool Blocking) {
  if (ioctlsocket == nullptr) return false;
  uint32_t NonBlocking = Blocking ? 0 : 1;
  return ioctlsocket(static_cast<TSocket>(Handle), static_cast<uint32_t>(FIONBIO), &NonBlocking) == 0;
}

// Nothing on Windows needs local sockets: they are refused.
TSocket LocalSocket(int) {
  WSASetLastError(WSAEAFNOSUPPORT);
  return INVALID_SOCKET;
}

int ConnectLocal(TSocket, const std::string&, bool, int) {
  WSASetLastError(WSAEAFNOSUPPORT);
  return SOCKET_ERROR;
}

size_t LocalPathRoom() { return 0; }

TSigPipeGuard::TSigPipeGuard() = default;
TSigPipeGuard::~TSigPipeGuard() = default;

}  // namespace pxnet
