// Resuming the socket calls a signal interrupts, and the outcome of an
// interrupted connect.
#include "sockapi_binding_posix_resume.h"

#include <sys/time.h>

#include <algorithm>
#include <climits>

#include "sockapi_binding.h"

namespace pxnet {

int PollUntil(const TResumeCalls& Calls, int Fd, short Events, int64_t EndMs) {
  pollfd P{Fd, Events, 0};
  for (;;) {
    int64_t WaitMs = -1;
    // Recomputed on each pass, so signals cannot stretch the wait. A passed end becomes 0, a
    // single look without waiting; a negative value would make poll wait forever.
    if (EndMs >= 0) WaitMs = std::clamp<int64_t>(EndMs - MonotonicMs(), 0, INT_MAX);
    const int Ready = Calls.Poll(&P, 1, static_cast<int>(WaitMs));
    if (Ready >= 0) return Ready > 0 ? 1 : 0;
    if (errno != EINTR) return -1;
  }
}

int64_t TimeoutOptionEnd(const TResumeCalls& Calls, int Fd, int OptName, int64_t StartMs) {
  timeval Tv{};
  socklen_t Len = sizeof(Tv);
  if (Calls.GetSockOpt(Fd, SOL_SOCKET, OptName, &Tv, &Len) < 0) return -1;
  // Microseconds round up: 1 becomes 1 ms, where rounding down would give 0 and read as no
  // time-out.
  const int64_t Ms = static_cast<int64_t>(Tv.tv_sec) * 1000 + (Tv.tv_usec + 999) / 1000;
  return Ms > 0 ? StartMs + Ms : -1;
}

bool CallDoesNotWait(int Fd, int Flags) {
  return (Flags & MSG_DONTWAIT) != 0 || HandleIsNonBlocking(Fd);
}

int InterruptedConnectOutcome(const TResumeCalls& Calls, int Fd, int64_t StartMs) {
  if (HandleIsNonBlocking(Fd)) {
    errno = EINPROGRESS;
    return -1;
  }
  const int64_t EndMs = TimeoutOptionEnd(Calls, Fd, SO_SNDTIMEO, StartMs);
  const int Ready = PollUntil(Calls, Fd, POLLOUT, EndMs);
  if (Ready == 0) errno = ETIMEDOUT;
  if (Ready <= 0) return -1;
  // POLLOUT also reports a connect that failed, so readiness alone proves nothing. SO_ERROR tells
  // the two apart, and reading it clears it, so the value is moved to errno for the caller.
  int Pending = 0;
  socklen_t Len = sizeof(Pending);
  if (Calls.GetSockOpt(Fd, SOL_SOCKET, SO_ERROR, &Pending, &Len) < 0) return -1;
  if (Pending == 0) return 0;
  errno = Pending;
  return -1;
}

}  // namespace pxnet
