// What ends every call into the client, however it ends: an exception
// that passes closes the connection (THTTPConnection::EndCall).
#pragma once

#include <exception>

#include "http_connection.h"

namespace pxnet {

class THTTPConnection::TCallGuard {
 public:
  explicit TCallGuard(THTTPConnection& Client) : FClient(Client) {}
  ~TCallGuard() { FClient.EndCall(std::uncaught_exceptions() > FExceptions); }
  TCallGuard(const TCallGuard&) = delete;
  TCallGuard& operator=(const TCallGuard&) = delete;

 private:
  THTTPConnection& FClient;
  const int FExceptions = std::uncaught_exceptions();
};

}  // namespace pxnet
