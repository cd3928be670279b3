// Host names as they go on the wire and to the resolver: an international
// name becomes its ASCII form (IDNA 2008 with the UTS #46 mapping).
#pragma once

#include <string>

#include "pxnet/export.h"

namespace pxnet {

// True, with Ascii set, when Name has an ASCII form. A name that is all
// ASCII already (an IP literal, a name in punycode) is its own form, letter
// case kept; any other is mapped (lower case, width folded, normalised)
// and each label encoded as "xn--" punycode. False, with Failure saying
// why, for a name that cannot be converted: a label that begins or ends
// with a hyphen or grows past 63 bytes, a code point no name may hold, or
// any international name in a build without the IDNA library.
PXNET_API bool HostNameToAscii(const std::string& Name, std::string& Ascii, std::string& Failure);
// The ASCII form of Name, or Name unchanged when it has none (a lookup of
// it then fails as for any unknown host).
PXNET_API std::string AsciiHostName(const std::string& Name);

}  // namespace pxnet
