// What a program sets and asks about the TLS library (OpenSSL), which the
// library loads at run time: the file names it loads, whether it loaded,
// and the loaded library's version text.
#pragma once

#include <string>

#include "pxnet/export.h"

namespace pxnet {

// File names tried at each load: DLLSSLName, then DLLSSLName2 for the SSL
// library; DLLUtilName for the crypto library. Changed names take effect at
// the next load, after DestroySSLInterface. An empty name loads nothing.
extern PXNET_API std::string DLLSSLName;
extern PXNET_API std::string DLLSSLName2;
extern PXNET_API std::string DLLUtilName;

// The full paths of the loaded libraries, recorded by a successful load and
// kept after tear-down.
extern PXNET_API std::string SSLLibFile;
extern PXNET_API std::string SSLUtilFile;

// Loads both libraries unless already done; true when both are loaded.
// Safe to call any number of times.
PXNET_API bool InitSSLInterface();
// Releases the libraries; always true. The next use loads them again.
PXNET_API bool DestroySSLInterface();
PXNET_API bool IsSSLloaded();
// The loaded library's version text ("OpenSSL 3.0.13 30 Jan 2024"); empty
// when it cannot be loaded.
PXNET_API std::string TlsLibraryVersion();

}  // namespace pxnet
