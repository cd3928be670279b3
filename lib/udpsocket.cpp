// The datagram socket class.
#include "pxnet/blocksock.h"

namespace pxnet {

int TUDPBlockSocket::GetSocketType() { return SOCK_DGRAM; }

int TUDPBlockSocket::GetSocketProtocol() { return IPPROTO_UDP; }

}  // namespace pxnet
