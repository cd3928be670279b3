// pxfetch's exit status for each kind of failure, with the numbers scripts
// written for other command-line clients already test for.
#pragma once

#include <cstdint>
#include <string>

namespace pxfetch {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;        // unsupported scheme, and any failure without its own code
constexpr int kExitUsage = 2;         // bad command line
constexpr int kExitBadAddress = 3;    // an address (or pattern) that cannot be read: no host, a bad port
constexpr int kExitHostNotFound = 6;
constexpr int kExitConnectFailed = 7;
constexpr int kExitCutShort = 18;     // the body ended before its announced end
constexpr int kExitHttpError = 22;    // --fail and a status of 400 or more
constexpr int kExitWriteError = 23;
constexpr int kExitReadError = 26;    // a file to send cannot be read
constexpr int kExitTimedOut = 28;
constexpr int kExitCannotResume = 33;  // -C and a server that does not continue there
constexpr int kExitTlsHandshake = 35;
constexpr int kExitTooManyRedirects = 47;  // -L and more than --max-redirs
constexpr int kExitGotNothing = 52;  // the server closed before a status line
constexpr int kExitReceiveFailed = 56;  // also a proxy that refused
constexpr int kExitClientCertificate = 58;  // the client certificate or its key cannot be used
constexpr int kExitCertificate = 60;
constexpr int kExitSendRewind = 65;  // a body that cannot be sent again (-T - and a redirect)
constexpr int kExitBadContentEncoding = 61;  // --compressed and a body that does not decode
constexpr int kExitFileTooLarge = 63;  // a body larger than --max-filesize
constexpr int kExitCaFile = 77;       // --cacert names a file that cannot be read
constexpr int kExitPinnedKey = 90;    // the server's public key is none of --pinnedpubkey's

// What is known of a transfer that did not complete.
struct TransferFailure {
  int socketError = 0;
  std::string socketErrorText;
  bool statusArrived = false;  // the status line and headers were read
  bool tlsFailed = false;      // the TLS layer reported the error
  bool peerReset = false;      // 10054 from a reset, not from the peer's close
  bool chunked = false;
  int64_t contentLength = -1;  // -1: none announced
  int64_t bodyReceived = 0;
};

struct FailureReport {
  int exitCode = kExitFailed;
  std::string text;  // the TEXT of "pxfetch: error CODE: TEXT"
};

FailureReport ClassifyFailure(const TransferFailure& f);

}  // namespace pxfetch
