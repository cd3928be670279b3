// Guards for the tests of the socket binding: a reference on the binding,
// a socket handle and a replaced entry point, each given back when the
// test leaves.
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

// Puts Replacement into one of the binding's entry points (pxnet::select,
// pxnet::ssSend, ...) for the life of the object, to make a call fail the
// way the system rarely does; the entry point it had is put back.
template <typename TProc>
class ScopedEntryPoint {
 public:
  ScopedEntryPoint(TProc& Slot, TProc Replacement) : FSlot(Slot), FSaved(Slot) {
    FSlot = Replacement;
  }
  ~ScopedEntryPoint() { FSlot = FSaved; }
  ScopedEntryPoint(const ScopedEntryPoint&) = delete;
  ScopedEntryPoint& operator=(const ScopedEntryPoint&) = delete;
  TProc Saved() const { return FSaved; }

 private:
  TProc& FSlot;
  TProc FSaved;
};

// A wait of the binding that fails as poll does without memory (10055),
// to be put into pxnet::select with ScopedEntryPoint.
inline int SelectWithoutMemory(int, pxnet::TFDSet*, pxnet::TFDSet*, pxnet::TFDSet*, timeval*) {
  pxnet::WSASetLastError(pxnet::WSAENOBUFS);
  return pxnet::SOCKET_ERROR;
}

}  // namespace pxtest
