/*
 * Checks a body's average speed window by window; Begin() must come first, to set the start.
 */
#include "speed_check.h"

namespace pxfetch {

void SpeedCheck::Begin() {
  windowStart_ = std::chrono::steady_clock::now();
  windowBytes_ = 0;
}

bool SpeedCheck::TooSlow(int64_t bytes) {
  if (limit_ <= 0) return false;
  const auto now = std::chrono::steady_clock::now();
  const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - windowStart_).count();
  if (elapsedMs < windowMs_) return false;
  // At limit 100, 150 bytes in 2000 ms give 150000 < 200000: too slow.
  if ((bytes - windowBytes_) * 1000 < static_cast<int64_t>(limit_) * elapsedMs) return true;
  windowStart_ = now;
  windowBytes_ = bytes;
  return false;
}

}  // namespace pxfetch
