// The OpenSSL entry points as the binding holds them, generated from the
// tables of openssl_binding.h, and the helpers that the wrappers call them
// through. Internal to the binding.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>

#include "openssl_binding.h"
#include "openssl_binding_values.h"

namespace pxnet {

// The type the library itself takes or gives for a wrapper's parameter or
// result type.
template <class T>
struct TLibrarySide {
  using type = T;
};
template <>
struct TLibrarySide<TText> {
  using type = const char*;
};
template <>
struct TLibrarySide<TTextOrNull> {
  using type = const char*;
};
template <>
struct TLibrarySide<std::string> {
  using type = const char*;
};

// The procedure type of an entry point from its wrapper's function type.
template <class F>
struct TLibraryEntry;
template <class R, class... P>
struct TLibraryEntry<R(P...)> {
  using type = typename TLibrarySide<R>::type (*)(typename TLibrarySide<P>::type...);
};

// Each field is named after the symbol it is bound to; all null while the
// binding is not loaded.
struct TSSLEntryPoints {
#define PXNET_TLS_WRAPPED_FIELD(Lib, Symbol, Older, Result, Params, Args, Wrapper, Default) \
  TLibraryEntry<Result Params>::type Symbol = nullptr;
#define PXNET_TLS_BOUND_FIELD(Lib, Symbol, Older, Result, Params) Result(*Symbol) Params = nullptr;
  PXNET_TLS_WRAPPED_ENTRY_POINTS(PXNET_TLS_WRAPPED_FIELD)
  PXNET_TLS_BOUND_ENTRY_POINTS(PXNET_TLS_BOUND_FIELD)
#undef PXNET_TLS_WRAPPED_FIELD
#undef PXNET_TLS_BOUND_FIELD
};

extern TSSLEntryPoints SSLEntry;

// Binds every entry point from the two library handles, in the listed order;
// names a library lacks stay null.
void ResolveSSLEntryPoints(void* SSLLib, void* UtilLib);
void ClearSSLEntryPoints();

// A text result copied up to its NUL; empty for null.
inline std::string TextOf(const char* P) { return P != nullptr ? std::string(P) : std::string(); }

// A call of Entry, made when the arguments come: Entry is read after the
// binding has loaded, and when it is unbound Default() is given instead.
template <class R, class F, class D>
class TCallOr {
 public:
  TCallOr(const F& Entry, D Default) : FEntry(Entry), FDefault(Default) {}
  template <class... A>
  R operator()(A&&... Args) const {
    const bool Bound = InitSSLInterface() && FEntry != nullptr;
    if constexpr (std::is_void_v<R>) {
      if (Bound) FEntry(std::forward<A>(Args)...);
    } else if constexpr (std::is_same_v<R, std::string>) {
      return TextOf(Bound ? FEntry(std::forward<A>(Args)...) : FDefault());
    } else {
      return Bound ? FEntry(std::forward<A>(Args)...) : static_cast<R>(FDefault());
    }
  }

 private:
  const F& FEntry;
  D FDefault;
};

template <class R, class F, class D>
TCallOr<R, F, D> CallOr(const F& Entry, D Default) {
  return TCallOr<R, F, D>(Entry, Default);
}

inline const unsigned char* BytesOrNull(const std::string& S) {
  return S.empty() ? nullptr : reinterpret_cast<const unsigned char*>(S.data());
}

// A length argument never reaches past the bytes it describes.
inline long ClampLength(long Len, const std::string& S) {
  return std::clamp<long>(Len, 0, static_cast<long>(S.size()));
}

}  // namespace pxnet
