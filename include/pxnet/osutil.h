// The thread sleep and the monotonic clock.
#pragma once

#include <cstdint>

#include "pxnet/export.h"

namespace pxnet {

// Suspends the calling thread; 0 only yields the processor.
PXNET_API void Sleep(uint32_t Milliseconds);

// Milliseconds of a clock that never goes back, from an arbitrary start.
PXNET_API int64_t MonotonicMs();

}  // namespace pxnet
