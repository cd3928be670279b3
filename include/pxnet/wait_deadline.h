// A socket's wait budget set for a while, and the set-up of a connection
// under its connect limit.
#pragma once

#include "pxnet/block_socket.h"
#include "pxnet/export.h"
#include "pxnet/time_budget.h"

namespace pxnet {

// Gives a socket's waits a budget for the life of the object, then puts
// the one before it back.
class PXNET_API TWaitBudgetScope {
 public:
  TWaitBudgetScope(TBlockSocket& Sock, const TTimeBudget& Budget)
      : FSock(Sock), FSaved(Sock.WaitBudget()) {
    FSock.SetWaitBudget(Budget);
  }
  ~TWaitBudgetScope() { FSock.SetWaitBudget(FSaved); }
  TWaitBudgetScope(const TWaitBudgetScope&) = delete;
  TWaitBudgetScope& operator=(const TWaitBudgetScope&) = delete;

 private:
  TBlockSocket& FSock;
  TTimeBudget FSaved;
};

// The set-up of one connection, bounded by the socket's ConnectTimeout
// for the life of the object (or by the wait deadline when that ends
// sooner). Set-ups nested in the first one (the TCP connect inside a
// proxy's negotiation, both inside a client's connect with its TLS
// handshake) share its budget rather than starting their own.
class PXNET_API TConnectionSetUp {
 public:
  explicit TConnectionSetUp(TBlockSocket& Sock);
  ~TConnectionSetUp();
  TConnectionSetUp(const TConnectionSetUp&) = delete;
  TConnectionSetUp& operator=(const TConnectionSetUp&) = delete;

 private:
  TBlockSocket& FSock;
  const bool FOutermost;
  const TTimeBudget FSaved;
};

}  // namespace pxnet
