// What ends every call into the client, however it ends: an exception
// that passes closes the connection (THTTPClient::EndCall).
#pragma once

#include <exception>

#include "pxnet/httpclient.h"

namespace pxnet {

class THTTPClient::TCallGuard {
 public:
  explicit TCallGuard(THTTPClient& Client) : FClient(Client) {}
  ~TCallGuard() { FClient.EndCall(std::uncaught_exceptions() > FExceptions); }
  TCallGuard(const TCallGuard&) = delete;
  TCallGuard& operator=(const TCallGuard&) = delete;

 private:
  THTTPClient& FClient;
  const int FExceptions = std::uncaught_exceptions();
};

}  // namespace pxnet
