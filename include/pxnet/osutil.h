// Thread sleep.
#pragma once

#include <cstdint>

namespace pxnet {

// Suspends the calling thread; 0 only yields the processor.
void Sleep(uint32_t Milliseconds);

}  // namespace pxnet
