// Compressed bodies made with zlib itself, for the tests of content
// decoding.
#pragma once

#include <string>

namespace pxtest {

enum class Compression { Gzip, Zlib, RawDeflate };

std::string Compress(const std::string& Data, Compression Form);

}  // namespace pxtest
