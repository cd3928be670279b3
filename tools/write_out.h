// The text of -w/--write-out after a transfer: %{name} variables, %%, and
// the escapes \n, \r, \t and \\.
#pragma once

#include <cstdint>
#include <string>

namespace pxfetch {

struct TransferFacts {
  int httpCode = 0;          // 0 when no status arrived
  int64_t sizeDownload = 0;  // body bytes
  int64_t sizeUpload = 0;    // request body bytes sent
  int64_t sizeHeader = 0;    // header bytes of every response of the chain
  std::string urlEffective;  // the last address fetched
  std::string contentType;   // of the last response
  int numRedirects = 0;
  std::string remoteIp;      // the peer connected to last (a proxy when one is used)
  int remotePort = 0;
  // Seconds from the start of the address: its last connect, the first
  // byte of its last response, its end.
  double timeConnect = 0;
  double timeStartTransfer = 0;
  double timeTotal = 0;
  int exitCode = 0;
  std::string errorMessage;  // empty after success
};

// Unknown variables are left as they are written.
std::string ExpandWriteOut(const std::string& format, const TransferFacts& facts);
// Whether a format asks for the time of the first byte, which the
// transfer must then watch for.
bool WantsStartTransfer(const std::string& format);

}  // namespace pxfetch
