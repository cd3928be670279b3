// Compressed bodies made with zlib itself, for the tests of content
// decoding.
#pragma once

#include <string>

namespace pxtest {

enum class Compression { Gzip, Zlib, RawDeflate };

std::string Compress(const std::string& Data, Compression Form);

// 8 MiB of zeros, then 8 MiB of bytes that do not compress (the same each
// time): a body whose first half compresses as well as a bomb, its whole
// only about two to one.
std::string ZerosThenNoise();

}  // namespace pxtest
