// -v: the request's header block as it went out (after any proxy
// negotiation), and the response's status line and headers, on standard
// error.
#pragma once

#include <cstddef>
#include <string>

#include "pxnet/httpclient.h"

namespace pxfetch {

// The library keeps the request's lines in Headers() until a status line
// replaces them, and its ResultCode is 500 until a status arrives.
bool StatusArrived(pxnet::THTTPClient& http);

class VerboseLog {
 public:
  void Begin() { sent_.clear(); }
  void AddSent(const void* data, int len) {
    if (sent_.size() < kKeep) sent_.append(static_cast<const char*>(data), static_cast<size_t>(len));
  }
  void Print(const std::string& method, pxnet::THTTPClient& http) const;

 private:
  static constexpr size_t kKeep = 1 << 16;
  std::string sent_;
};

}  // namespace pxfetch
