// IP literal tests and the conversions between address texts and their
// byte forms. Pure functions: no state, no resolver.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pxnet/export.h"

namespace pxnet {

PXNET_API bool IsIP(const std::string& Value);
PXNET_API bool IsIP6(const std::string& Value);

// An IPv6 address in network order, most significant byte first.
using TIp6Bytes = std::array<uint8_t, 16>;

// The 4 bytes of a dotted IPv4 text. Not validated (test with IsIP first):
// a part that is not a decimal number gives 0, each part keeps its low 8
// bits, missing parts give 0 and parts after the fourth are ignored.
PXNET_API std::string IPToID(const std::string& Host);
// Value with its "::" replaced by the zero groups it stands for; empty
// when Value is empty or has more than 7 colons. Groups are not examined.
PXNET_API std::string ExpandIP6(const std::string& Value);
// The 16 bytes of an IPv6 text; all zero when the text is malformed (a
// group that is not hexadecimal or exceeds ffff, more than eight groups,
// an IPv4-embedded tail, a zone suffix). Missing trailing groups are 0.
PXNET_API TIp6Bytes StrToIp6(const std::string& Value);
// As StrToIp6, but says whether the text converted: false (and 16 zero
// bytes) exactly where StrToIp6 gives zeros for a malformed text, so that
// "::" and a failure can be told apart.
PXNET_API bool TryStrToIp6(const std::string& Value, TIp6Bytes& Result);
// The compressed lower-case text of an address: the longest run of zero
// groups (the first of equal runs, a single group too) becomes "::", and
// the all-zero address is "::0".
PXNET_API std::string Ip6ToStr(const TIp6Bytes& Value);

}  // namespace pxnet
