// The content type a -F part gets from its file's name when no ;type= is
// given, from the same short list of extensions other command-line
// clients use.
#pragma once

#include <string>

namespace pxfetch {

// The type for a name ending in a known extension (letter case ignored),
// or empty.
std::string TypeOfFileName(const std::string& name);
// A file part (@) goes by the name the server is told, then by the file's
// path; a value read from a file (<) by the path, plain text being what
// such a part is taken for anyway. Empty: the form's own default.
std::string FormPartType(char kind, const std::string& path, const std::string& fileName);

}  // namespace pxfetch
