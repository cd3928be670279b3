// A time limit that spans several transactions: -m covers an address and
// every redirect it leads to.
#pragma once

#include <cstdint>

#include "pxnet/textutil.h"

namespace pxfetch {

// Milliseconds from its creation until a limit; no limit when it is 0 or
// less.
class TimeBudget {
 public:
  explicit TimeBudget(int limitMs) : limit_(limitMs), start_(pxnet::GetTick()) {}
  bool Spent() const { return limit_ > 0 && Left() == 0; }
  // What is left, 0 when spent; 0 too when there is no limit, which is
  // what the client's deadline takes for none.
  int Left() const {
    if (limit_ <= 0) return 0;
    const uint32_t used = pxnet::TickDelta(start_, pxnet::GetTick());
    return used >= static_cast<uint32_t>(limit_) ? 0 : limit_ - static_cast<int>(used);
  }

 private:
  int limit_;
  uint32_t start_;
};

}  // namespace pxfetch
