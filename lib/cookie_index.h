// The client keeps one cookie per name (letter case ignored) as a
// "name=value" line; both readers of cookies find a line by its name here.
#pragma once

#include <string>
#include <unordered_map>

#include "pxnet/textutil.h"

namespace pxnet {

inline std::string CookieName(const std::string& Line) { return LowerCase(SeparateLeft(Line, "=")); }

// Where each cookie's line is in Cookies, by lower-cased name.
inline std::unordered_map<std::string, int> IndexCookiesByName(const TStringList& Cookies) {
  std::unordered_map<std::string, int> Index;
  for (int i = 0; i < Cookies.Count(); ++i) Index.emplace(CookieName(Cookies[i]), i);
  return Index;
}

}  // namespace pxnet
