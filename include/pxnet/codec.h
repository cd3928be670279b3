// Base64 both ways, percent-decoding and -encoding, and form bodies.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "pxnet/export.h"

namespace pxnet {

PXNET_API std::string Encode3to4(const std::string& Value, const std::string& Table);
PXNET_API std::string EncodeBase64(const std::string& Value);
// The bytes of a base64 text as EncodeBase64 writes it (RFC 4648, padded,
// without line breaks); false, with Bytes empty, for any other text.
PXNET_API bool DecodeBase64(const std::string& Value, std::string& Bytes);
PXNET_API std::string DecodeTriplet(const std::string& Value, char Delimiter);
PXNET_API std::string DecodeURL(const std::string& Value);

// Value with every byte but the unreserved ones (letters, digits, "-",
// ".", "_", "~") written as %XX (upper-case hex): safe as one query value
// or path segment, whatever bytes it holds. DecodeURL gives Value back.
PXNET_API std::string EncodeURLComponent(const std::string& Value);
// One value of an application/x-www-form-urlencoded body: as
// EncodeURLComponent, but a space becomes "+".
PXNET_API std::string EncodeFormValue(const std::string& Value);
// A whole application/x-www-form-urlencoded body: name=value pairs, each
// side encoded with EncodeFormValue, joined with "&".
PXNET_API std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& Fields);

}  // namespace pxnet
