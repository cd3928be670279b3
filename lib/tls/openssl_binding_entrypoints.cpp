// The lookup of every OpenSSL entry point and the plain wrappers, both
// generated from the tables of openssl_binding.h.
#include "openssl_binding_entrypoints.h"

#include "osutil_system.h"

namespace pxnet {

// The tables of openssl_binding.h become kEntryPoints, the slots that resolving walks to fill
// SSLEntry, and the wrapped ones also become functions that read SSLEntry through CallOr.
// Resolving, clearing, the list of missing names and the wrappers all share that one object. A
// field that stays null makes its wrapper give the default from the table.
TSSLEntryPoints SSLEntry;

namespace {

enum class TSSLLibrary { Ssl, Util };

struct TEntryPointSlot {
  TSSLLibrary Library;
  const char* Symbol;
  const char* OlderSymbol;  // null when the name never changed
  void (*Store)(void* Address);
  bool (*IsBound)();
};

// The lambdas capture nothing, since SSLEntry is a global, and so convert to the plain function
// pointers of the slot.
#define PXNET_TLS_SLOT(Lib, Symbol, Older)                                        \
  TEntryPointSlot{TSSLLibrary::Lib, #Symbol, Older,                              \
                  [](void* Address) {                                            \
                    SSLEntry.Symbol = reinterpret_cast<decltype(SSLEntry.Symbol)>(Address); \
                  },                                                             \
                  [] { return SSLEntry.Symbol != nullptr; }},
#define PXNET_TLS_WRAPPED_SLOT(Lib, Symbol, Older, Result, Params, Args, Wrapper, Default) \
  PXNET_TLS_SLOT(Lib, Symbol, Older)
#define PXNET_TLS_BOUND_SLOT(Lib, Symbol, Older, Result, Params) PXNET_TLS_SLOT(Lib, Symbol, Older)

const TEntryPointSlot kEntryPoints[] = {
    PXNET_TLS_WRAPPED_ENTRY_POINTS(PXNET_TLS_WRAPPED_SLOT)
    PXNET_TLS_BOUND_ENTRY_POINTS(PXNET_TLS_BOUND_SLOT)};

#undef PXNET_TLS_SLOT
#undef PXNET_TLS_WRAPPED_SLOT
#undef PXNET_TLS_BOUND_SLOT

}  // namespace

void ResolveSSLEntryPoints(void* SSLLib, void* UtilLib) {
  for (const TEntryPointSlot& Slot : kEntryPoints) {
    void* Library = Slot.Library == TSSLLibrary::Ssl ? SSLLib : UtilLib;
    void* Address = SharedLibrarySymbol(Library, Slot.Symbol);
    // The older name is tried only when the current one is absent, and in the same library.
    if (Address == nullptr && Slot.OlderSymbol != nullptr)
      Address = SharedLibrarySymbol(Library, Slot.OlderSymbol);
    // Null is stored as well, so resolving again leaves no address from an earlier load.
    Slot.Store(Address);
  }
}

void ClearSSLEntryPoints() { SSLEntry = TSSLEntryPoints{}; }

// Reports the current symbol even where an older one was tried too. It does not load the binding:
// before a load every name is listed.
std::vector<std::string> MissingSSLEntryPoints() {
  std::lock_guard<std::recursive_mutex> Lock(SSLCS);
  std::vector<std::string> Missing;
  for (const TEntryPointSlot& Slot : kEntryPoints)
    if (!Slot.IsBound()) Missing.emplace_back(Slot.Symbol);
  return Missing;
}

#define PXNET_TLS_DEFINE_WRAPPER(Lib, Symbol, Older, Result, Params, Args, Wrapper, Default) \
  Result Wrapper Params {                                                                    \
    return CallOr<Result>(SSLEntry.Symbol, [] { return Default; }) Args;                     \
  }
PXNET_TLS_WRAPPED_ENTRY_POINTS(PXNET_TLS_DEFINE_WRAPPER)
#undef PXNET_TLS_DEFINE_WRAPPER

}  // namespace pxnet
