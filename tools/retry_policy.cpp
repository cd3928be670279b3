/*
 * Turns the tries made and the time budget, both reset by Begin(), into the next wait or a stop. A
 * Retry-After of 0 or more goes before the fixed delay, and that before the doubling one.
 */
#include "retry_policy.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "exit_codes.h"
#include "pxnet/socktypes.h"

namespace pxfetch {

namespace {

constexpr int kFirstBackoffMs = 1000;
constexpr int kLongestBackoffMs = 10 * 60 * 1000;

}  // namespace

void RetryPolicy::Begin() {
  made_ = 0;
  budget_ = pxnet::TTimeBudget::FromSetting(opt_.retryMaxTimeMs);
}

bool RetryPolicy::TransientFailure(int exitCode, int socketError) const {
  if (exitCode == kExitTimedOut) return true;
  return opt_.retryConnRefused && socketError == pxnet::WSAECONNREFUSED;
}

bool RetryPolicy::TransientStatus(int status) {
  switch (status) {
    case 408: case 429: case 500: case 502: case 503: case 504:
      return true;
    default:
      return false;
  }
}

int RetryPolicy::NextDelay(int retryAfter) const {
  if (Left() <= 0) return -1;
  // 64 bits, as a large Retry-After times 1000 would overflow an int. The shift stops at 10, where
  // 1024000 is already past the cap of 600000.
  int64_t delay;
  if (retryAfter >= 0)
    delay = int64_t{retryAfter} * 1000;
  else if (opt_.retryDelayMs > 0)
    delay = opt_.retryDelayMs;
  else
    delay = std::min<int64_t>(int64_t{kFirstBackoffMs} << std::min(made_, 10), kLongestBackoffMs);
  // A wait that would use up the budget ends the retries now.
  if (budget_.Limited() && delay >= budget_.Left()) return -1;
  return static_cast<int>(std::min<int64_t>(delay, kLongestBackoffMs));
}

int RetryAfterSeconds(const std::string& value) {
  int seconds = -1;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
  // Trailing text fails too: "120" gives 120, "120s" gives -1.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || seconds < 0)
    return -1;
  return seconds;
}

}  // namespace pxfetch
