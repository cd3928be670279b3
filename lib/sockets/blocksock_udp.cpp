// The datagram socket class.
#include "pxnet/blocksock.h"
#include "sockapi_binding.h"

namespace pxnet {

int TUDPBlockSocket::GetSocketType() { return SOCK_DGRAM; }

int TUDPBlockSocket::GetSocketProtocol() { return IPPROTO_UDP; }

}  // namespace pxnet
