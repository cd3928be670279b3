// The text of -w/--write-out after a transfer: %{name} variables, %%, and
// the escapes \n, \r, \t and \\.
#pragma once

#include <cstdint>
#include <string>

namespace pxfetch {

struct TransferFacts {
  int httpCode = 0;          // 0 when no status arrived
  int64_t sizeDownload = 0;  // body bytes
  std::string urlEffective;  // the last address fetched
};

// Unknown variables are left as they are written.
std::string ExpandWriteOut(const std::string& format, const TransferFacts& facts);

}  // namespace pxfetch
