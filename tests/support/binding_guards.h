// Guards for the tests of the socket binding: a reference on the binding
// and a socket handle, each given back when the test leaves.
#pragma once

#include <string>

#include "pxnet/sockapi.h"
#include "sockapi_binding.h"

namespace pxtest {

// One reference on the binding for the life of the object.
class ScopedBinding {
 public:
  explicit ScopedBinding(const std::string& Name) : FLoaded(pxnet::InitSocketInterface(Name)) {}
  ~ScopedBinding() {
    if (FLoaded) pxnet::DestroySocketInterface();
  }
  ScopedBinding(const ScopedBinding&) = delete;
  ScopedBinding& operator=(const ScopedBinding&) = delete;
  bool Loaded() const { return FLoaded; }

 private:
  bool FLoaded;
};

// Closes the handle when the test leaves.
class Sock {
 public:
  explicit Sock(pxnet::TSocket S = pxnet::INVALID_SOCKET) : FS(S) {}
  ~Sock() { Reset(); }
  Sock(const Sock&) = delete;
  Sock& operator=(const Sock&) = delete;
  pxnet::TSocket Get() const { return FS; }
  void Reset(pxnet::TSocket S = pxnet::INVALID_SOCKET) {
    if (FS != pxnet::INVALID_SOCKET) pxnet::closesocket(FS);
    FS = S;
  }

 private:
  pxnet::TSocket FS;
};

}  // namespace pxtest
