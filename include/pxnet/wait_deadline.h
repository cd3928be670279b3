// A wait deadline narrowed for one phase of a socket's work.
#pragma once

#include "pxnet/block_socket.h"
#include "pxnet/export.h"

namespace pxnet {

// Brings a socket's wait deadline forward to Ms milliseconds from now (when
// that is sooner) for the life of the object, then puts the one before it
// back: a limit on one phase that leaves the caller's own deadline as it was.
class PXNET_API TNarrowedWaitDeadline {
 public:
  TNarrowedWaitDeadline(TBlockSocket& Sock, int Ms) : FSock(Sock), FSaved(Sock.WaitDeadline()) {
    FSock.NarrowWaitDeadline(Ms);
  }
  ~TNarrowedWaitDeadline() { FSock.RestoreWaitDeadline(FSaved); }
  TNarrowedWaitDeadline(const TNarrowedWaitDeadline&) = delete;
  TNarrowedWaitDeadline& operator=(const TNarrowedWaitDeadline&) = delete;

 private:
  TBlockSocket& FSock;
  TBlockSocket::TWaitDeadline FSaved;
};

}  // namespace pxnet
