// Dates as HTTP writes them (Sun, 06 Nov 1994 08:49:37 GMT), read in the
// forgiving way that also takes the older forms (Sunday, 06-Nov-94
// 08:49:37 GMT; Sun Nov  6 08:49:37 1994) and a numeric zone.
#pragma once

#include <cstdint>
#include <string>

namespace pxfetch {

// Seconds since 1970 (UTC); false when Text holds no day, month and year
// (a missing time of day is midnight).
bool ParseHttpDate(const std::string& text, int64_t& seconds);
std::string FormatHttpDate(int64_t seconds);

}  // namespace pxfetch
