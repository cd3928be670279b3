// Resuming the socket calls a signal interrupts. A handler installed
// without SA_RESTART (a timer, a profiler, a child-process handler) makes a
// blocking call fail with EINTR; the binding makes such a call again, or
// waits for the outcome of a connect that goes on by itself, so that a
// signal never fails a transfer. Included by the POSIX binding only.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

#include "pxnet/osutil.h"

namespace pxnet {

// The library's entry points the resumption uses, as the binding bound them.
struct TResumeCalls {
  int (*Poll)(pollfd*, nfds_t, int) = nullptr;
  int (*GetSockOpt)(int, int, int, void*, socklen_t*) = nullptr;
};

// Waits until Fd is ready for Events or the monotonic time EndMs passes
// (-1: no end); a wait a signal interrupts goes on. 1 when ready, 0 when
// the time ran out, -1 with errno set when the wait failed.
int PollUntil(const TResumeCalls& Calls, int Fd, short Events, int64_t EndMs);

// When a call that began at StartMs must end by the socket's time-out
// option OptName (SO_RCVTIMEO, SO_SNDTIMEO); -1 when the option is not set.
int64_t TimeoutOptionEnd(const TResumeCalls& Calls, int Fd, int OptName, int64_t StartMs);

// True when a call on Fd returns at once instead of waiting.
bool CallDoesNotWait(int Fd, int Flags);

// Makes Call (a send, receive or accept on Fd) again while a signal
// interrupts it before it moved anything. On a handle that waits, the
// repeat waits for Events first, within the time-out option OptName
// counted from the first try; when that runs out the call fails with
// EAGAIN, as the system's own time-out does.
template <typename TCall>
long ResumeInterrupted(const TResumeCalls& Calls, int Fd, short Events, int OptName, int Flags,
                       TCall&& Call) {
  const int64_t StartMs = MonotonicMs();
  long Result = Call();
  if (Result >= 0 || errno != EINTR) return Result;
  const bool Waits = !CallDoesNotWait(Fd, Flags);
  const int64_t EndMs = Waits ? TimeoutOptionEnd(Calls, Fd, OptName, StartMs) : -1;
  while (Result < 0 && errno == EINTR) {
    if (Waits) {
      const int Ready = PollUntil(Calls, Fd, Events, EndMs);
      if (Ready == 0) errno = EAGAIN;
      if (Ready <= 0) return -1;
    }
    Result = Call();
  }
  return Result;
}

// The outcome of a connect on Fd that a signal interrupted (EINTR). The
// connection goes on by itself, so connect() is not asked again: on a
// handle that waits, its end is waited for, within the send time-out
// option that bounds a connect counted from StartMs, and the socket's
// pending error says how it ended; a non-blocking handle has it in
// progress. 0 when connected, else -1 with errno set (ETIMEDOUT when the
// option's time ran out).
int InterruptedConnectOutcome(const TResumeCalls& Calls, int Fd, int64_t StartMs);

}  // namespace pxnet
