// The hooks a blocking socket calls: what it is doing, the data it reads
// and writes, its creation, a finished connect and the heartbeat of long
// waits. Each is called only when set.
#pragma once

#include <functional>
#include <string>

namespace pxnet {

class TBlockSocket;

enum THookSocketReason {
  HR_ResolvingBegin = 0,
  HR_ResolvingEnd = 1,
  HR_SocketCreate = 2,
  HR_SocketClose = 3,
  HR_Bind = 4,
  HR_Connect = 5,
  HR_CanRead = 6,
  HR_CanWrite = 7,
  HR_Listen = 8,
  HR_Accept = 9,
  HR_ReadCount = 10,
  HR_WriteCount = 11,
  HR_Wait = 12,
  HR_Error = 13
};

using THookSocketStatus =
    std::function<void(TBlockSocket* Sender, THookSocketReason Reason, const std::string& Value)>;
using THookDataFilter = std::function<void(TBlockSocket* Sender, std::string& Value)>;
using THookCreateSocket = std::function<void(TBlockSocket* Sender)>;
using THookMonitor =
    std::function<void(TBlockSocket* Sender, bool Writing, const void* Buffer, int Len)>;
using THookAfterConnect = std::function<void(TBlockSocket* Sender)>;
using THookHeartbeat = std::function<void(TBlockSocket* Sender)>;

}  // namespace pxnet
