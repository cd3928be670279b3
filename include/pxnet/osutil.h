// The thread sleep and the monotonic clock.
#pragma once

#include <cstdint>

namespace pxnet {

// Suspends the calling thread; 0 only yields the processor.
void Sleep(uint32_t Milliseconds);

// Milliseconds of a clock that never goes back, from an arbitrary start.
int64_t MonotonicMs();

}  // namespace pxnet
