// -J: the file name a reply's Content-Disposition proposes, made safe to
// create in the current folder.
#pragma once

#include <string>

namespace pxfetch {

// From filename*= (charset'language'percent-encoded; it wins) or
// filename= (quoted or not): the part after the last '/' or '\', without
// leading dots or line ends. Empty when the header proposes no usable
// name.
std::string FileNameFromDisposition(const std::string& header);

}  // namespace pxfetch
