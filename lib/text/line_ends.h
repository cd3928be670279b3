// Finding where a line ends when CR LF, LF CR, a lone CR and a lone LF all
// end one.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace pxnet {

// The first CR or LF in [P, End), or End. Window by window, so that the
// work per line stays proportional to the line, whichever of the two ends
// its lines.
inline const char* FindLineEnd(const char* P, const char* End) {
  constexpr size_t kWindow = 256;
  for (const char* W = P; W < End; W += kWindow) {
    const size_t Len = std::min(kWindow, static_cast<size_t>(End - W));
    const void* Lf = std::memchr(W, '\n', Len);
    const size_t Until = Lf != nullptr ? static_cast<size_t>(static_cast<const char*>(Lf) - W) : Len;
    const void* Cr = std::memchr(W, '\r', Until);
    if (Cr != nullptr) return static_cast<const char*>(Cr);
    if (Lf != nullptr) return W + Until;
  }
  return End;
}

}  // namespace pxnet
