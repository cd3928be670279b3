// --retry: which failures are worth another try, and how long to wait
// before it.
#pragma once

#include "pxfetch_options.h"
#include "pxnet/time_budget.h"

namespace pxfetch {

class RetryPolicy {
 public:
  explicit RetryPolicy(const Options& opt) : opt_(opt) {}
  // A new address: every try is left, and --retry-max-time starts.
  void Begin();
  // Transient: a time-out, a refused connect with --retry-connrefused,
  // or a status of 408, 429, 500, 502, 503 or 504.
  bool TransientFailure(int exitCode, int socketError) const;
  static bool TransientStatus(int status);
  // The wait before another try, in milliseconds, or -1 when none is
  // left (by count or by --retry-max-time). RetryAfter is the server's
  // Retry-After in seconds, or -1.
  int NextDelay(int retryAfter) const;
  // Counts a try as made.
  void Spend() { ++made_; }
  int Left() const { return opt_.retries - made_; }

 private:
  const Options& opt_;
  int made_ = 0;
  pxnet::TTimeBudget budget_;
};

// A Retry-After header of whole seconds; -1 for none or another form.
int RetryAfterSeconds(const std::string& value);

}  // namespace pxfetch
