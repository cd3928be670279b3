// Address patterns: [1-10], [01-10], [a-z], [1-100:5] and {one,two} in an
// address stand for each of their values in turn, and "#N" in an output
// name for the Nth pattern's present value.
#pragma once

#include <string>
#include <vector>

namespace pxfetch {

struct GlobbedAddress {
  std::string address;
  std::vector<std::string> values;  // one per pattern, in the address's order
};

// Every address the patterns of Address stand for, the first pattern
// varying slowest; Address itself when it has none. A '\' keeps the next
// byte as it is, and a host in brackets with a ':' in it is an IPv6
// literal, not a pattern. Throws UsageError for a malformed pattern or
// more than kMostGlobbed addresses.
std::vector<GlobbedAddress> ExpandAddressGlob(const std::string& address);
constexpr size_t kMostGlobbed = 100000;

// Name with each "#N" (N from 1 to the number of values) replaced by that
// value; other '#' stay.
std::string FillOutputName(const std::string& name, const std::vector<std::string>& values);

}  // namespace pxfetch
