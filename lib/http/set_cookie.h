// One Set-Cookie value taken apart (RFC 6265 5.2). Private to the library.
#pragma once

#include <cstdint>
#include <string>

namespace pxnet {

struct TSetCookie {
  std::string Name;  // letter case kept
  std::string Value;
  // The Domain attribute lower-cased, without its leading dot; empty when
  // there is none (or it is empty).
  std::string Domain;
  // The Path attribute when it begins with "/"; empty otherwise.
  std::string Path;
  bool Secure = false;
  bool HttpOnly = false;
  // Max-Age wins over Expires when both are there.
  bool HasMaxAge = false;
  int64_t MaxAge = 0;
  bool HasExpires = false;
  int64_t Expires = 0;  // seconds since 1970
};

// False when the value is no cookie: no "=" in its name-value pair, or an
// empty name. Of attributes given twice the last counts.
bool ParseSetCookie(const std::string& Text, TSetCookie& Cookie);

}  // namespace pxnet
