// The socket binding's loading and unloading, its process-wide state and
// the address record's size rule; the same on every system. The system
// part (sockapi_binding_<system>.cpp) fills the procedure variables.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "osutil_system.h"
#include "sockapi_binding.h"

namespace pxnet {

std::recursive_mutex SockApiCS;
int SockApiCount = 0;
void* LibHandle = nullptr;
void* LibWship6Handle = nullptr;
bool SockEnhancedApi = false;
bool SockWship6Api = false;
in6_addr in6addr_any = {};
in6_addr in6addr_loopback = {{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};

#define PXNET_DEFINE_ENTRY(Var, Result, Params, Export) Var##_proc Var = nullptr;
PXNET_SOCKET_ENTRY_POINTS(PXNET_DEFINE_ENTRY)
PXNET_ADDRESS_INFO_ENTRY_POINTS(PXNET_DEFINE_ENTRY)
#undef PXNET_DEFINE_ENTRY

namespace {

// Set by tests: the most any single read asks for (0: no cap).
std::atomic<int> RecvCap{0};

bool AddressInfoComplete() {
  return getaddrinfo != nullptr && freeaddrinfo != nullptr && getnameinfo != nullptr;
}

}  // namespace

void SetRecvCapForTesting(int Cap) { RecvCap.store(Cap, std::memory_order_relaxed); }

int CappedRecvLength(int Len) {
  const int Cap = RecvCap.load(std::memory_order_relaxed);
  return Cap > 0 ? std::min(Len, Cap) : Len;
}

bool InitSocketInterface(const std::string& Stack) {
  const std::string Name = Stack.empty() ? DLLStackName : Stack;
  std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
  if (SockApiCount == 0) {
    SockEnhancedApi = false;
    SockWship6Api = false;
    LibHandle = LoadSharedLibrary(Name);
    if (LibHandle == nullptr) return false;
    BindSocketEntryPoints(LibHandle);
    BindAddressInfoEntryPoints(LibHandle);
    SockEnhancedApi = AddressInfoComplete();
    if (!SockEnhancedApi && !DLLWship6.empty()) {
      LibWship6Handle = LoadSharedLibrary(DLLWship6);
      if (LibWship6Handle != nullptr) {
        BindAddressInfoEntryPoints(LibWship6Handle);
        SockWship6Api = AddressInfoComplete();
      }
    }
  }
  ++SockApiCount;
  return true;
}

bool DestroySocketInterface() {
  std::lock_guard<std::recursive_mutex> Lock(SockApiCS);
  SockApiCount = std::max(SockApiCount - 1, 0);
  if (SockApiCount == 0) {
    FreeSharedLibrary(LibHandle);
    LibHandle = nullptr;
    FreeSharedLibrary(LibWship6Handle);
    LibWship6Handle = nullptr;
  }
  return true;
}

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
  a->s6_addr[15] = 1;
}

void SockApiStartup() {
  SET_IN6_IF_ADDR_ANY(&in6addr_any);
  SET_LOOPBACK_ADDR6(&in6addr_loopback);
}

// The lock is a plain global object and outlives every user.
void SockApiShutdown() {}

}  // namespace pxnet
