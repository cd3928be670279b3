// A socket of the library connected to a scripted peer, for the tests of
// what the socket does on that connection.
#pragma once

#include <memory>

#include "pxnet/blocksock.h"
#include "scripted_peer.h"

namespace pxtest {

// Connected to Peer; the test fails (and goes on) when the connect does.
std::unique_ptr<pxnet::TTCPBlockSocket> ConnectTo(const ScriptedPeer& Peer);

}  // namespace pxtest
