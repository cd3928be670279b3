/*
 * Chooses a content type from the ending of a file name, looked up in a small fixed table. The
 * form part rule is built on that lookup and decides which name is tried first.
 */
#include "form_part_types.h"

#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

struct ExtensionType {
  const char* extension;
  const char* type;
};

constexpr ExtensionType kTypes[] = {
    {".gif", "image/gif"},       {".jpg", "image/jpeg"},     {".jpeg", "image/jpeg"},
    {".png", "image/png"},       {".svg", "image/svg+xml"},  {".txt", "text/plain"},
    {".htm", "text/html"},       {".html", "text/html"},     {".pdf", "application/pdf"},
    {".xml", "application/xml"},
};

}  // namespace

std::string TypeOfFileName(const std::string& name) {
  const std::string lower = pxnet::LowerCase(name);
  for (const ExtensionType& t : kTypes) {
    const std::string extension = t.extension;
    // The size test comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the extension. "Photo.JPEG" arrives here in lower case and matches ".jpeg".
    if (lower.size() >= extension.size() && lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0)
      return t.type;
  }
  return "";
}

std::string FormPartType(char kind, const std::string& path, const std::string& fileName) {
  if (kind == '@') {
    const std::string byName = TypeOfFileName(fileName);
    return byName.empty() ? TypeOfFileName(path) : byName;
  }
  // Kinds other than '@' and '<' get no type.
  if (kind != '<') return "";
  const std::string byPath = TypeOfFileName(path);
  return byPath == "text/plain" ? "" : byPath;
}

}  // namespace pxfetch
