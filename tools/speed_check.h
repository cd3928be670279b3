// --speed-limit and --speed-time: a body that arrives slower than the
// limit, on average over a whole window of that time, is given up.
#pragma once

#include <chrono>
#include <cstdint>

namespace pxfetch {

class SpeedCheck {
 public:
  // Limit in bytes per second; 0 checks nothing.
  SpeedCheck(int limit, int windowMs) : limit_(limit), windowMs_(windowMs) {}
  void Begin();
  // Bytes is the body's count so far; true once a whole window went by
  // below the limit.
  bool TooSlow(int64_t bytes);

 private:
  int limit_;
  int windowMs_;
  std::chrono::steady_clock::time_point windowStart_;
  int64_t windowBytes_ = 0;
};

}  // namespace pxfetch
