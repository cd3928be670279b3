// Trimming without a copy, for parsing paths that run once per line.
#pragma once

#include <string_view>

namespace pxnet {

// S without its leading and trailing bytes up to space: what Trim keeps.
inline std::string_view TrimmedView(std::string_view S) {
  const auto Drop = [](char C) { return static_cast<unsigned char>(C) <= 32; };
  while (!S.empty() && Drop(S.front())) S.remove_prefix(1);
  while (!S.empty() && Drop(S.back())) S.remove_suffix(1);
  return S;
}

}  // namespace pxnet
