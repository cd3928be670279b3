// Thread sleep over nanosleep, and the monotonic clock.
#include "pxnet/osutil.h"

#include <sched.h>
#include <time.h>

#include <cerrno>

namespace pxnet {

void Sleep(uint32_t Milliseconds) {
  if (Milliseconds == 0) {
    sched_yield();
    return;
  }
  timespec Want{static_cast<time_t>(Milliseconds / 1000), static_cast<long>(Milliseconds % 1000) * 1000000L};
  timespec Left{};
  // A signal handler must not cut the sleep short.
  while (nanosleep(&Want, &Left) != 0 && errno == EINTR) Want = Left;
}

int64_t MonotonicMs() {
  timespec Ts{};
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

}  // namespace pxnet
