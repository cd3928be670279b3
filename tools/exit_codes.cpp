// Maps the socket error numbering (and where the failure happened) onto
// pxfetch's exit status, and rewords failures whose socket text says too
// little about what went wrong.
#include "exit_codes.h"

#include "pxnet/socktypes.h"

namespace pxfetch {

namespace {

int ExitCodeOfSocketError(int error) {
  switch (error) {
    case pxnet::WSAHOST_NOT_FOUND:
    case pxnet::WSATRY_AGAIN:
    case pxnet::WSANO_RECOVERY:
    case pxnet::WSANO_DATA:
    // A local socket's path too long for the system, found as a name is.
    case pxnet::WSAENAMETOOLONG:
      return kExitHostNotFound;
    case pxnet::WSAECONNREFUSED:
    case pxnet::WSAENETUNREACH:
    case pxnet::WSAEHOSTUNREACH:
    case pxnet::WSAENETDOWN:
    // Connects to a local socket: nothing there, no socket there, no
    // permission to it.
    case pxnet::WSAEADDRNOTAVAIL:
    case pxnet::WSAENOTSOCK:
    case pxnet::WSAEACCES:
      return kExitConnectFailed;
    case pxnet::WSAETIMEDOUT:
      return kExitTimedOut;
    case pxnet::WSAEPROTOTYPE:
      return kExitBadContentEncoding;
    case pxnet::WSAECONNRESET:
    case pxnet::WSAECONNABORTED:
    case pxnet::WSAENOTCONN:
    case pxnet::WSAESHUTDOWN:
    case pxnet::WSASYSNOTREADY:
      return kExitReceiveFailed;
    default:
      return kExitFailed;
  }
}

// The status of a failure of the TLS layer, by the words it is told in.
int ExitCodeOfTlsFailure(const std::string& text) {
  static const struct {
    const char* words;
    int exitCode;
  } kTlsFailures[] = {
      {"certificate verify failed", kExitCertificate},
      {"public key does not match pinned public key", kExitPinnedKey},
      {"cannot load CertificateFile", kExitClientCertificate},
      {"cannot load PrivateKeyFile", kExitClientCertificate},
  };
  for (const auto& failure : kTlsFailures)
    if (text.find(failure.words) != std::string::npos) return failure.exitCode;
  return kExitTlsHandshake;
}

}  // namespace

FailureReport ClassifyFailure(const TransferFailure& f) {
  FailureReport report{ExitCodeOfSocketError(f.socketError), f.socketErrorText};
  if (f.tlsFailed && f.socketError != pxnet::WSAETIMEDOUT) {
    report.exitCode = ExitCodeOfTlsFailure(f.socketErrorText);
    return report;
  }
  // A server that closed (not reset) before its status line was whole
  // gave no reply at all, whatever part of a line it began.
  if (!f.statusArrived && f.socketError == pxnet::WSAECONNRESET && !f.peerReset) {
    report.exitCode = kExitGotNothing;
    report.text = "Empty reply from server";
    return report;
  }
  // The peer closing while a delimited body is still due: the length or
  // the chunk framing told how much more was to come. A reset is a failure
  // to receive, wherever it comes.
  if (f.statusArrived && f.socketError == pxnet::WSAECONNRESET && !f.peerReset) {
    report.exitCode = kExitCutShort;
    if (f.chunked) {
      report.text = "transfer closed with outstanding read data remaining";
    } else if (f.contentLength >= 0 && f.contentLength > f.bodyReceived) {
      report.text = "transfer closed with " + std::to_string(f.contentLength - f.bodyReceived) +
                    " bytes remaining";
    }
  }
  return report;
}

}  // namespace pxfetch
