/*
 * Connects a new library socket to the peer's host and port and hands ownership to the caller.
 */
#include "peer_client.h"

#include <gtest/gtest.h>

#include <string>

namespace pxtest {

std::unique_ptr<pxnet::TTCPBlockSocket> ConnectTo(const ScriptedPeer& Peer) {
  auto Sock = std::make_unique<pxnet::TTCPBlockSocket>();
  Sock->Connect(Peer.Host(), std::to_string(Peer.Port()));
  EXPECT_EQ(Sock->LastError(), 0) << Sock->LastErrorDesc();
  return Sock;
}

}  // namespace pxtest
