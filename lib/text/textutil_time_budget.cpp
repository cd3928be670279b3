// A time budget measured on the monotonic tick.
#include "pxnet/time_budget.h"

#include <algorithm>

#include "pxnet/textutil.h"

namespace pxnet {

TTimeBudget::TTimeBudget() : FStart(GetTick()) {}

// A negative limit means none, while 0 is a budget already spent; FromSetting treats both as no
// limit.
TTimeBudget::TTimeBudget(int LimitMs)
    : FLimited(LimitMs >= 0), FLimit(std::max(LimitMs, 0)), FStart(GetTick()) {}

TTimeBudget TTimeBudget::FromSetting(int LimitMs) {
  return LimitMs > 0 ? TTimeBudget(LimitMs) : TTimeBudget();
}

// TickDelta measures across the wrap of the 32-bit counter.
uint32_t TTimeBudget::Spent() const { return TickDelta(FStart, GetTick()); }

int TTimeBudget::Left() const {
  if (!FLimited) return -1;
  const uint32_t Used = Spent();
  // Comparing unsigned first keeps the cast below FLimit, so it cannot overflow.
  return Used >= static_cast<uint32_t>(FLimit) ? 0 : FLimit - static_cast<int>(Used);
}

int TTimeBudget::Cap(int WaitMs) const {
  if (!FLimited) return WaitMs;
  const int Rest = Left();
  // A negative wait has no end of its own and becomes the time left.
  return WaitMs < 0 ? Rest : std::min(WaitMs, Rest);
}

TTimeBudget TTimeBudget::Narrowed(int LimitMs) const {
  // With 300 ms left, 1000 keeps this budget and its start; 100 starts a new one now.
  if (LimitMs <= 0 || (FLimited && Left() < LimitMs)) return *this;
  return TTimeBudget(LimitMs);
}

}  // namespace pxnet
