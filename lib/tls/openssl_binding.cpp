// Loading and tear-down of the OpenSSL binding, its settings, and the locks
// that libraries needing caller-side locking are given.
#include <array>
#include <atomic>

#include "openssl_binding_entrypoints.h"
#include "osutil_system.h"

namespace pxnet {

// Everything here is constant-initialised, so it exists before any start-up
// code runs, whatever the order of static initialisers.
#if defined(_WIN32)
// The names of OpenSSL 3's 32-bit Windows build.
constinit std::string DLLSSLName = "libssl-3.dll";
constinit std::string DLLSSLName2;
constinit std::string DLLUtilName = "libcrypto-3.dll";
#else
constinit std::string DLLSSLName = "libssl.so.3";
constinit std::string DLLSSLName2 = "libssl.so";
constinit std::string DLLUtilName = "libcrypto.so.3";
#endif
constinit void* SSLLibHandle = nullptr;
constinit void* SSLUtilHandle = nullptr;
constinit std::string SSLLibFile;
constinit std::string SSLUtilFile;
constinit std::recursive_mutex SSLCS;
constinit std::unique_ptr<std::vector<std::recursive_mutex>> Locks;

namespace {

// Set last in a load, after every entry point is bound, and read without
// the lock on the fast path of every wrapper.
constinit std::atomic<bool> SSLloaded{false};

// Initialisation options of OPENSSL_init_ssl / OPENSSL_init_crypto.
constexpr uint64_t OPENSSL_INIT_LOAD_CRYPTO_STRINGS = 0x00000002;
constexpr uint64_t OPENSSL_INIT_ADD_ALL_CIPHERS = 0x00000004;
constexpr uint64_t OPENSSL_INIT_ADD_ALL_DIGESTS = 0x00000008;
constexpr uint64_t OPENSSL_INIT_LOAD_SSL_STRINGS = 0x00200000;

// The names of the libraries tried when the settings' names do not load:
// on Windows, the older OpenSSL builds' DLLs (the SSL library under either
// of its names, the crypto library under one). A 64-bit program cannot
// load the 32-bit DLLs the settings name; OpenSSL 3's 64-bit build marks
// its names, and those are tried first.
struct TFallbackNames {
  const char* SSLName;
  const char* SSLName2;
  const char* UtilName;
};
#if defined(_WIN64)
constexpr std::array<TFallbackNames, 2> kFallbackNames{{{"libssl-3-x64.dll", "", "libcrypto-3-x64.dll"},
                                                        {"ssleay32.dll", "libssl32.dll", "libeay32.dll"}}};
#elif defined(_WIN32)
constexpr std::array<TFallbackNames, 1> kFallbackNames{{{"ssleay32.dll", "libssl32.dll", "libeay32.dll"}}};
#else
constexpr std::array<TFallbackNames, 0> kFallbackNames{};
#endif

void FreeLib(void*& Handle) {
  FreeSharedLibrary(Handle);
  Handle = nullptr;
}

// Loads the SSL library under its first or second name and the crypto
// library; both or neither.
bool LoadPair(const std::string& SSLName, const std::string& SSLName2, const std::string& UtilName) {
  SSLLibHandle = LoadSharedLibrary(SSLName);
  SSLUtilHandle = LoadSharedLibrary(UtilName);
  if (SSLLibHandle == nullptr) SSLLibHandle = LoadSharedLibrary(SSLName2);
  if (SSLLibHandle != nullptr && SSLUtilHandle != nullptr) return true;
  FreeLib(SSLLibHandle);
  FreeLib(SSLUtilHandle);
  return false;
}

bool LoadLibraries() {
  if (LoadPair(DLLSSLName, DLLSSLName2, DLLUtilName)) return true;
  for (const TFallbackNames& Names : kFallbackNames)
    if (LoadPair(Names.SSLName, Names.SSLName2, Names.UtilName)) return true;
  return false;
}

bool HasLockEntryPoints() {
  return SSLEntry.CRYPTO_num_locks != nullptr && SSLEntry.CRYPTO_set_locking_callback != nullptr;
}

void InitLocks() {
  const int Count = SSLEntry.CRYPTO_num_locks();
  Locks = std::make_unique<std::vector<std::recursive_mutex>>(Count > 0 ? Count : 0);
  SSLEntry.CRYPTO_set_locking_callback(locking_callback);
}

void FreeLocks() {
  SSLEntry.CRYPTO_set_locking_callback(nullptr);
  Locks.reset();
}

// The library start-up calls of the older API, in their current form.
void StartLibraries() {
  if (SSLEntry.OPENSSL_init_ssl != nullptr) {
    SSLEntry.OPENSSL_init_ssl(0, nullptr);
    SSLEntry.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                              nullptr);
  }
  if (SSLEntry.OPENSSL_init_crypto != nullptr)
    SSLEntry.OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS,
                                 nullptr);
  if (SSLEntry.RAND_screen != nullptr) SSLEntry.RAND_screen();
}

void ReleaseLibraries() {
  FreeLib(SSLLibHandle);
  FreeLib(SSLUtilHandle);
  ClearSSLEntryPoints();
}

}  // namespace

bool InitSSLInterface() {
  if (SSLloaded.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::recursive_mutex> Lock(SSLCS);
  if (SSLloaded.load(std::memory_order_relaxed)) return true;
  try {
    if (!LoadLibraries()) {
      ReleaseLibraries();
      return false;
    }
    ResolveSSLEntryPoints(SSLLibHandle, SSLUtilHandle);
    SSLLibFile = SharedLibraryPath(SSLLibHandle);
    SSLUtilFile = SharedLibraryPath(SSLUtilHandle);
    StartLibraries();
    if (HasLockEntryPoints()) InitLocks();
  } catch (...) {
    // A failed load leaves nothing half bound behind.
    if (Locks && HasLockEntryPoints()) FreeLocks();
    ReleaseLibraries();
    throw;
  }
  SSLloaded.store(true, std::memory_order_release);
  return true;
}

bool DestroySSLInterface() {
  std::lock_guard<std::recursive_mutex> Lock(SSLCS);
  if (SSLloaded.load(std::memory_order_relaxed)) {
    if (HasLockEntryPoints()) FreeLocks();
    EvpCleanup();
    CryptoCleanupAllExData();
    ErrRemoveState(0);
  }
  SSLloaded.store(false, std::memory_order_release);
  ReleaseLibraries();
  return true;
}

bool IsSSLloaded() { return SSLloaded.load(std::memory_order_acquire); }

std::string TlsLibraryVersion() { return SSLeayVersion(OPENSSL_VERSION); }

void locking_callback(int mode, int ltype, const char* /*lfile*/, int /*line*/) {
  std::vector<std::recursive_mutex>* List = Locks.get();
  if (List == nullptr || ltype < 0 || static_cast<size_t>(ltype) >= List->size()) return;
  if ((mode & CRYPTO_LOCK) != 0)
    (*List)[ltype].lock();
  else
    (*List)[ltype].unlock();
}

}  // namespace pxnet
