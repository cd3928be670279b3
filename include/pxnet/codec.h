// Base64 and percent-decoding.
#pragma once

#include <string>

namespace pxnet {

std::string Encode3to4(const std::string& Value, const std::string& Table);
std::string EncodeBase64(const std::string& Value);
std::string DecodeTriplet(const std::string& Value, char Delimiter);
std::string DecodeURL(const std::string& Value);

}  // namespace pxnet
