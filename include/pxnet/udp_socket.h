// The datagram socket.
#pragma once

#include "pxnet/block_socket.h"
#include "pxnet/export.h"

namespace pxnet {

// A datagram socket: the smallest class for SendBufferTo/RecvBufferFrom.
// Connect only fixes the default peer (RemoteSin); Bind gives a local port.
class PXNET_API TUDPBlockSocket : public TBlockSocket {
 public:
  int GetSocketType() override;
  int GetSocketProtocol() override;
};

}  // namespace pxnet
