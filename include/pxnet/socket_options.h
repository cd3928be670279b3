// The address family a socket is made with, and the options that may be
// set on it before the OS socket exists.
#pragma once

#include <cstdint>

#include "pxnet/export.h"

namespace pxnet {

enum TSocketFamily { SF_Any = 0, SF_IP4 = 1, SF_IP6 = 2 };
PXNET_API int FamilyToAF(TSocketFamily f);

enum TSocketOptionType {
  SOT_Linger = 0,
  SOT_RecvBuff = 1,
  SOT_SendBuff = 2,
  SOT_NonBlock = 3,
  SOT_RecvTimeout = 4,
  SOT_SendTimeout = 5,
  SOT_Reuse = 6,
  SOT_TTL = 7,
  SOT_Broadcast = 8,
  SOT_MulticastTTL = 9,
  SOT_MulticastLoop = 10
};

// A socket option that may wait for the OS socket to exist.
struct TSocketOption {
  TSocketOptionType Option = SOT_RecvBuff;
  bool Enabled = false;
  int32_t Value = 0;
};

}  // namespace pxnet
