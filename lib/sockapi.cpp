// The run-time binding of the system's socket library: loading and
// unloading, the adapters that give each POSIX entry point the Windows
// socket calling conventions (32-bit handles, SOCKET_ERROR, a per-thread
// error code in the 10000+ numbering), the descriptor sets and the
// wrappers that take the address record.
#include "sockapi_binding.h"

#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "pxnet/osutil.h"

namespace pxnet {

// Callers reach the system's sockets through procedure variables, which stay null until
// InitSocketInterface loads a library. The first successful call opens it and looks up each symbol
// into Raw. It then points each variable either at the raw symbol or at an adapter that calls
// through Raw. The adapters convert handles and results and leave failures in a per-thread code
// that WSAGetLastError returns. Loading is reference-counted under SockApiCS, so each successful
// InitSocketInterface needs one DestroySocketInterface, and socket calls belong between the two.
std::string DLLStackName = "libc.so.6";
std::string DLLWship6;

// Held for the whole of InitSocketInterface's load and DestroySocketInterface's unload, so the
// count, the handles and the two API flags change together.
std::recursive_mutex SockApiCS;
// Successful InitSocketInterface calls not yet balanced by DestroySocketInterface; it never drops
// below 0.
int SockApiCount = 0;
void* LibHandle = nullptr;
void* LibWship6Handle = nullptr;
// True when the main library supplied all three address-info calls. SockWship6Api is true when
// they had to come from the DLLWship6 library instead, so at most one of the two is set.
bool SockEnhancedApi = false;
bool SockWship6Api = false;
in6_addr in6addr_any = {};
in6_addr in6addr_loopback = {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};

// These five are not looked up in the library: BindEntryPoints points them straight at the
// binding's own adapters.
int (*WSAIoctl)(TSocket, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*, void*,
                void*) = nullptr;
int (*__WSAFDIsSet)(TSocket, TFDSet*) = nullptr;
int (*WSAGetLastError)() = nullptr;
int (*WSAStartup)(uint16_t, TWSAData*) = nullptr;
int (*WSACleanup)() = nullptr;
// A function pointer type such as int (*)(int) cannot simply be written in front of a name;
// std::type_identity_t wraps it so that it can.
#define PXNET_DEFINE_ENTRY(Var, VarType, Symbol, SymbolType, Adapter) std::type_identity_t<VarType> Var = nullptr;
PXNET_SOCKET_ENTRY_POINTS(PXNET_DEFINE_ENTRY)
PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_DEFINE_ENTRY)
#undef PXNET_DEFINE_ENTRY

namespace {

// The error code WSAGetLastError reports; recorded by the adapter that
// failed, so later calls that touch errno cannot change it.
thread_local int tLastError = 0;

void FailWith(int Code) { WSASetLastError(Code); }
// Must run straight after the failed call, before anything else can overwrite errno.
void FailFromErrno() { FailWith(ErrnoToWSA(errno)); }

// Takes long so that both int and ssize_t results fit. A result of 0 or more passes through
// unchanged, for instance a byte count of 512; a negative one records the translated errno and
// becomes SOCKET_ERROR.
int Checked(long Result) {
  if (Result < 0) {
    FailFromErrno();
    return SOCKET_ERROR;
  }
  return static_cast<int>(Result);
}

// INVALID_SOCKET becomes -1 and fails with EBADF in the system call.
int ToFd(TSocket S) { return static_cast<int>(S); }
TSocket ToSocket(int Fd) { return Fd < 0 ? INVALID_SOCKET : static_cast<TSocket>(Fd); }

// The entry points exactly as the loaded library exports them.
struct TRawApi {
#define PXNET_RAW_ENTRY(Var, VarType, Symbol, SymbolType, Adapter) std::type_identity_t<SymbolType> Symbol;
  PXNET_SOCKET_ENTRY_POINTS(PXNET_RAW_ENTRY)
  PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_RAW_ENTRY)
#undef PXNET_RAW_ENTRY
};
// Adapters call these pointers without a null check. They can, because Expose leaves a variable
// null when its raw symbol is missing, so its adapter is not reached through it.
TRawApi Raw{};
// Set by tests: the most any single read asks for (0: no cap).
std::atomic<int> RecvCap{0};

// F is deduced from the slot, so the cast follows the declared symbol type. A name the library
// lacks gives null, which Expose relies on.
template <typename F>
void LookUp(F& Slot, void* Handle, const char* Name) {
  Slot = reinterpret_cast<F>(::dlsym(Handle, Name));
}

// Adapters ------------------------------------------------------------

int AdWSAIoctl(TSocket, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*, void*, void*) {
  // The Windows control codes have no counterpart here.
  FailWith(WSAEOPNOTSUPP);
  return SOCKET_ERROR;
}

int AdWSAFDIsSet(TSocket S, TFDSet* Set) { return Set != nullptr && FD_ISSET(S, *Set) ? 1 : 0; }

int AdCloseSocket(TSocket S) {
  const int R = Raw.close(ToFd(S));
  // Linux releases the descriptor even when close is interrupted.
  if (R < 0 && errno == EINTR) return 0;
  return Checked(R);
}

// Passes on only FIONREAD and FIONBIO; another command fails with WSAEINVAL before reaching the
// system, whose ioctl would accept many more.
int AdIoctlSocket(TSocket S, uint32_t Cmd, uint32_t* Arg) {
  if (Arg == nullptr) {
    FailWith(WSAEFAULT);
    return SOCKET_ERROR;
  }
  // The system call works on an int, so the caller's unsigned value goes through a local copy.
  int Value = static_cast<int>(*Arg);
  switch (Cmd) {
    case FIONREAD:
    case FIONBIO:
      break;
    default:
      FailWith(WSAEINVAL);
      return SOCKET_ERROR;
  }
  if (Raw.ioctl(ToFd(S), Cmd, &Value) < 0) {
    FailFromErrno();
    return SOCKET_ERROR;
  }
  // Only FIONREAD yields a result, the number of bytes waiting. After FIONBIO the caller's
  // argument stays as it was.
  if (Cmd == FIONREAD) *Arg = static_cast<uint32_t>(Value);
  return 0;
}

int AdWSAGetLastError() { return tLastError; }

// Returns the error code itself and does not record it for WSAGetLastError. The requested version
// is ignored; WinsockLevel is reported for both version fields.
int AdWSAStartup(uint16_t, TWSAData* WSData) {
  if (WSData == nullptr) return WSAEFAULT;
  *WSData = TWSAData{};
  WSData->wVersion = WinsockLevel;
  WSData->wHighVersion = WinsockLevel;
  // The record was just zeroed and the copy stops one byte short, so the text stays terminated
  // even if it fills the field.
  std::strncpy(WSData->szDescription, "POSIX sockets", sizeof(WSData->szDescription) - 1);
  std::strncpy(WSData->szSystemStatus, "Running", sizeof(WSData->szSystemStatus) - 1);
  WSData->iMaxSockets = 0xFFFF;
  WSData->iMaxUdpDg = 0xFFFF;
  return 0;
}

int AdWSACleanup() { return 0; }

// Does not use Checked, because failure here must be INVALID_SOCKET, which ToSocket makes from a
// negative descriptor. AdSocket does the same.
TSocket AdAccept(TSocket S, sockaddr* Addr, socklen_t* AddrLen) {
  const int Fd = Raw.accept(ToFd(S), Addr, AddrLen);
  if (Fd < 0) FailFromErrno();
  return ToSocket(Fd);
}

int AdBind(TSocket S, const sockaddr* Addr, socklen_t Len) {
  return Checked(Raw.bind(ToFd(S), Addr, Len));
}

int AdConnect(TSocket S, const sockaddr* Addr, socklen_t Len) {
  return Checked(Raw.connect(ToFd(S), Addr, Len));
}

int AdGetPeerName(TSocket S, sockaddr* Name, socklen_t* Len) {
  return Checked(Raw.getpeername(ToFd(S), Name, Len));
}

int AdGetSockName(TSocket S, sockaddr* Name, socklen_t* Len) {
  return Checked(Raw.getsockname(ToFd(S), Name, Len));
}

int AdGetSockOpt(TSocket S, int Level, int Name, void* Val, socklen_t* Len) {
  return Checked(Raw.getsockopt(ToFd(S), Level, Name, Val, Len));
}

int AdSetSockOpt(TSocket S, int Level, int Name, const void* Val, socklen_t Len) {
  return Checked(Raw.setsockopt(ToFd(S), Level, Name, Val, Len));
}

int AdListen(TSocket S, int Backlog) { return Checked(Raw.listen(ToFd(S), Backlog)); }

int AdShutdown(TSocket S, int How) { return Checked(Raw.shutdown(ToFd(S), How)); }

// Guards the casts to size_t in the receive and send adapters: a length of -1 would otherwise turn
// into the largest possible size.
bool LengthValid(int Len) {
  if (Len >= 0) return true;
  FailWith(WSAEINVAL);
  return false;
}

// With a cap of 3 a request for 10 bytes asks for 3 and one for 2 stays 2; with a cap of 0 both
// are unchanged.
int CappedLength(int Len) {
  const int Cap = RecvCap.load(std::memory_order_relaxed);
  return Cap > 0 ? std::min(Len, Cap) : Len;
}

int AdRecv(TSocket S, void* Buf, int Len, int Flags) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(Raw.recv(ToFd(S), Buf, static_cast<size_t>(CappedLength(Len)), Flags));
}

int AdRecvFrom(TSocket S, void* Buf, int Len, int Flags, sockaddr* From, socklen_t* FromLen) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(
      Raw.recvfrom(ToFd(S), Buf, static_cast<size_t>(CappedLength(Len)), Flags, From, FromLen));
}

// A peer that has gone away is an error code, never SIGPIPE.
int AdSend(TSocket S, const void* Buf, int Len, int Flags) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(Raw.send(ToFd(S), Buf, static_cast<size_t>(Len), Flags | MSG_NOSIGNAL));
}

int AdSendTo(TSocket S, const void* Buf, int Len, int Flags, const sockaddr* To, socklen_t ToLen) {
  if (!LengthValid(Len)) return SOCKET_ERROR;
  return Checked(
      Raw.sendto(ToFd(S), Buf, static_cast<size_t>(Len), Flags | MSG_NOSIGNAL, To, ToLen));
}

TSocket AdSocket(int Af, int Type, int Protocol) {
  const int Fd = Raw.socket(Af, Type, Protocol);
  if (Fd < 0) FailFromErrno();
  return ToSocket(Fd);
}

// The resolver calls report through h_errno, not errno. If the translation gives 0,
// WSAHOST_NOT_FOUND stands in, so a null result never leaves a success code behind.
hostent* CheckedHost(hostent* Host) {
  if (Host == nullptr) {
    const int Code = HErrnoToWSA(h_errno);
    FailWith(Code != 0 ? Code : WSAHOST_NOT_FOUND);
  }
  return Host;
}

hostent* AdGetHostByAddr(const void* Addr, socklen_t Len, int Type) {
  return CheckedHost(Raw.gethostbyaddr(Addr, Len, Type));
}

hostent* AdGetHostByName(const char* Name) { return CheckedHost(Raw.gethostbyname(Name)); }

int AdGetHostName(char* Name, size_t Len) { return Checked(Raw.gethostname(Name, Len)); }

// Address-info calls return their error directly, so the translated code is both recorded and
// returned, not replaced by SOCKET_ERROR.
int CheckedEai(int Eai) {
  if (Eai == 0) return 0;
  const int Code = EaiToWSA(Eai);
  FailWith(Code);
  return Code;
}

int AdGetAddrInfo(const char* Node, const char* Service, const addrinfo* Hints, addrinfo** Res) {
  return CheckedEai(Raw.getaddrinfo(Node, Service, Hints, Res));
}

int AdGetNameInfo(const sockaddr* Addr, socklen_t AddrLen, char* Host, socklen_t HostLen,
                  char* Serv, socklen_t ServLen, int Flags) {
  return CheckedEai(Raw.getnameinfo(Addr, AddrLen, Host, HostLen, Serv, ServLen, Flags));
}

// select over poll ------------------------------------------------------

uint32_t SetCount(const TFDSet* Set) {
  // A null set counts as empty, which lets AddSet take absent sets. A count above FD_SETSIZE_PX is
  // cut to it, bounding the loops over fd_array.
  return Set == nullptr ? 0 : std::min<uint32_t>(Set->fd_count, FD_SETSIZE_PX);
}

// The pointer refers into the vector and is invalid once a push_back makes it grow.
pollfd* FindPollFd(std::vector<pollfd>& Fds, int Fd) {
  for (pollfd& P : Fds)
    if (P.fd == Fd) return &P;
  return nullptr;
}

// One pollfd per handle, with the events of every set it is in; false
// when a set holds something that cannot be a descriptor.
bool AddSet(std::vector<pollfd>& Fds, const TFDSet* Set, short Events) {
  for (uint32_t I = 0; I < SetCount(Set); ++I) {
    const int Fd = ToFd(Set->fd_array[I]);
    if (Fd < 0) return false;
    pollfd* P = FindPollFd(Fds, Fd);
    if (P == nullptr) {
      Fds.push_back(pollfd{Fd, 0, 0});
      // Taken again after the push, since the earlier search found nothing. A handle in both the
      // read and the write set ends up as one entry asking for POLLIN, POLLRDHUP and POLLOUT.
      P = &Fds.back();
    }
    P->events = static_cast<short>(P->events | Events);
  }
  return true;
}

// Leaves in the set only its ready handles, each once; returns their number.
int KeepReady(std::vector<pollfd>& Fds, TFDSet* Set, short ReadyMask) {
  if (Set == nullptr) return 0;
  TFDSet Ready;
  for (uint32_t I = 0; I < SetCount(Set); ++I) {
    const TSocket S = Set->fd_array[I];
    const pollfd* P = FindPollFd(Fds, ToFd(S));
    // The last test drops duplicates: a set of 5, 5 and 7 with only 5 ready is left with a single
    // 5 and counts 1.
    if (P != nullptr && (P->revents & ReadyMask) != 0 && !FD_ISSET(S, Ready)) FD_SET(S, Ready);
  }
  *Set = Ready;
  return static_cast<int>(Ready.fd_count);
}

// Merges the three sets into one poll list, waits, then cuts each set down to its ready handles.
// The first argument is unused because the sets carry their own counts. The result is the sum over
// the sets, so a handle both readable and writable counts twice; on time-out the sets come back
// empty and the result is 0.
int AdSelect(int, TFDSet* ReadFds, TFDSet* WriteFds, TFDSet* ExceptFds, timeval* Timeout) {
  // A negative wait means no limit to poll, which is what a null Timeout asks for.
  int64_t WaitMs = -1;
  if (Timeout != nullptr) {
    if (Timeout->tv_sec < 0 || Timeout->tv_usec < 0) {
      FailWith(WSAEINVAL);
      return SOCKET_ERROR;
    }
    // Round microseconds up so that a short wait does not become a poll.
    WaitMs = static_cast<int64_t>(Timeout->tv_sec) * 1000 + (Timeout->tv_usec + 999) / 1000;
    // poll takes an int, so longer waits are cut to INT_MAX milliseconds. By the rounding above,
    // 1500 microseconds become 2 ms, while a zero time-out stays 0 and returns at once.
    WaitMs = std::min<int64_t>(WaitMs, INT_MAX);
  }
  std::vector<pollfd> Fds;
  Fds.reserve(SetCount(ReadFds) + SetCount(WriteFds) + SetCount(ExceptFds));
  if (!AddSet(Fds, ReadFds, POLLIN | POLLRDHUP) || !AddSet(Fds, WriteFds, POLLOUT) ||
      !AddSet(Fds, ExceptFds, POLLPRI)) {
    FailWith(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  // Meaningful only for a limited wait; with WaitMs at -1 it is never consulted.
  const int64_t Deadline = MonotonicMs() + WaitMs;
  int64_t Remaining = WaitMs;
  for (;;) {
    if (Raw.poll(Fds.data(), Fds.size(), static_cast<int>(Remaining)) >= 0) break;
    if (errno != EINTR) {
      FailFromErrno();
      return SOCKET_ERROR;
    }
    // After a signal only the rest of the time is waited: a 1000 ms wait interrupted after 300 ms
    // resumes with 700. The floor of 0 matters, since a negative value would make poll wait
    // forever.
    if (WaitMs >= 0) Remaining = std::max<int64_t>(Deadline - MonotonicMs(), 0);
  }
  // poll reports a descriptor that is not open through POLLNVAL while itself succeeding. Checking
  // before KeepReady leaves the caller's sets untouched on this failure.
  for (const pollfd& P : Fds) {
    if ((P.revents & POLLNVAL) != 0) {
      FailWith(WSAENOTSOCK);
      return SOCKET_ERROR;
    }
  }
  // A peer that closed or failed counts as readable, as on Windows.
  return KeepReady(Fds, ReadFds, POLLIN | POLLHUP | POLLERR | POLLRDHUP) +
         KeepReady(Fds, WriteFds, POLLOUT | POLLHUP | POLLERR) +
         KeepReady(Fds, ExceptFds, POLLPRI | POLLERR);
}

// Binding -------------------------------------------------------------

// A row without an adapter takes the symbol as it is; every other row
// goes through its adapter, bound only when the symbol is there.
template <typename VarType>
void Expose(VarType& Variable, VarType RawEntry, std::nullptr_t) {
  Variable = RawEntry;
}

// VarType is deduced from both the variable and the adapter, so an adapter whose signature differs
// from its variable's does not compile.
template <typename VarType, typename SymbolType>
void Expose(VarType& Variable, SymbolType RawEntry, VarType Adapter) {
  Variable = RawEntry != nullptr ? Adapter : nullptr;
}

// Separate from BindEntryPoints because InitSocketInterface may run it again on the supplement.
// All three variables are then overwritten, so getaddrinfo and freeaddrinfo come from the same
// library.
void BindAddressInfo(void* H) {
// Also used by BindEntryPoints, whose parameter must therefore be named H too. #Symbol turns the
// symbol's name into the string to look up.
#define PXNET_BIND_ENTRY(Var, VarType, Symbol, SymbolType, Adapter) \
  LookUp(Raw.Symbol, H, #Symbol);                                    \
  Expose(Var, Raw.Symbol, Adapter);
  PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_BIND_ENTRY)
}

bool AddressInfoComplete() {
  return getaddrinfo != nullptr && freeaddrinfo != nullptr && getnameinfo != nullptr;
}

void BindEntryPoints(void* H) {
  PXNET_SOCKET_ENTRY_POINTS(PXNET_BIND_ENTRY)
#undef PXNET_BIND_ENTRY
  WSAIoctl = &AdWSAIoctl;
  __WSAFDIsSet = &AdWSAFDIsSet;
  WSAGetLastError = &AdWSAGetLastError;
  WSAStartup = &AdWSAStartup;
  WSACleanup = &AdWSACleanup;
  BindAddressInfo(H);
}

// RTLD_NOW makes unresolved references fail here and not at a later call; RTLD_LOCAL keeps the
// library's symbols from resolving those of others loaded later.
void* OpenLibrary(const std::string& Name) { return ::dlopen(Name.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

void WSASetLastError(int Code) { tLastError = Code; }

void SetRecvCapForTesting(int Cap) { RecvCap.store(Cap, std::memory_order_relaxed); }

// Stack matters only when nothing is loaded; later calls just raise the count, whatever name they
// pass. A false result leaves the count at 0 and must not be balanced by DestroySocketInterface.
bool InitSocketInterface(const std::string& Stack) {
  const std::string Name = Stack.empty() ? DLLStackName : Stack;
  std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
  if (SockApiCount == 0) {
    SockEnhancedApi = false;
    SockWship6Api = false;
    LibHandle = OpenLibrary(Name);
    if (LibHandle == nullptr) return false;
    BindEntryPoints(LibHandle);
    SockEnhancedApi = AddressInfoComplete();
    // The supplement is tried only when the main library lacks an address-info call and a name is
    // set. Its absence does not fail the call; both flags simply stay false.
    if (!SockEnhancedApi && !DLLWship6.empty()) {
      LibWship6Handle = OpenLibrary(DLLWship6);
      if (LibWship6Handle != nullptr) {
        BindAddressInfo(LibWship6Handle);
        SockWship6Api = AddressInfoComplete();
      }
    }
  }
  ++SockApiCount;
  return true;
}

bool DestroySocketInterface() {
  std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
  // After two initialisations the first call gives 1 and keeps the library, the second gives 0 and
  // closes it. A surplus call stays at 0.
  SockApiCount = std::max(SockApiCount - 1, 0);
  if (SockApiCount == 0) {
    if (LibHandle != nullptr) {
      ::dlclose(LibHandle);
      // Cleared so that another call at count 0 does not close the same handle twice.
      LibHandle = nullptr;
    }
    if (LibWship6Handle != nullptr) {
      ::dlclose(LibWship6Handle);
      LibWship6Handle = nullptr;
    }
  }
  return true;
}

// The main library's address-info calls serve every family, the supplement's only AF_INET6.
bool IsNewApi(int Family) { return SockEnhancedApi || (Family == AF_INET6 && SockWship6Api); }

// The address record's views must be the system's own layouts, since the
// record goes to the system unchanged.
static_assert(sizeof(TSinV4) == sizeof(sockaddr_in) &&
              offsetof(TSinV4, sin_port) == offsetof(sockaddr_in, sin_port) &&
              offsetof(TSinV4, sin_addr) == offsetof(sockaddr_in, sin_addr));
static_assert(sizeof(TSinV6) == sizeof(sockaddr_in6) &&
              offsetof(TSinV6, sin6_port) == offsetof(sockaddr_in6, sin6_port) &&
              offsetof(TSinV6, sin6_addr) == offsetof(sockaddr_in6, sin6_addr) &&
              offsetof(TSinV6, sin6_scope_id) == offsetof(sockaddr_in6, sin6_scope_id));

// Gives the address length the system expects for the record's family; 0 marks a family the
// binding does not handle.
int SizeOfVarSin(const TVarSin& Sin) {
  switch (Sin.family()) {
    case AF_INET: return sizeof(sockaddr_in);
    case AF_INET6: return sizeof(sockaddr_in6);
    default: return 0;
  }
}

void SET_IN6_IF_ADDR_ANY(in6_addr* a) { std::memset(a, 0, sizeof(*a)); }

void SET_LOOPBACK_ADDR6(in6_addr* a) {
  std::memset(a, 0, sizeof(*a));
  // Address bytes are in network order, so a 1 in the last of the 16 makes ::1.
  a->s6_addr[15] = 1;
}

// Writes the same values the two globals are initialised with, so running it again is harmless.
void SockApiStartup() {
  SET_IN6_IF_ADDR_ANY(&in6addr_any);
  SET_LOOPBACK_ADDR6(&in6addr_loopback);
}

// The lock is a plain global object and outlives every user.
void SockApiShutdown() {}

}  // namespace pxnet
