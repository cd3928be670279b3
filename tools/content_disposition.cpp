#include "content_disposition.h"

#include "pxnet/codec.h"
#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

// The value of parameter Name ("filename=" or "filename*="), quoted or
// not; false when the header has none.
bool ParameterValue(const std::string& header, const std::string& name, std::string& value) {
  const std::string lower = pxnet::LowerCase(header);
  for (size_t at = lower.find(name); at != std::string::npos; at = lower.find(name, at + 1)) {
    // A whole parameter name, not the end of a longer one.
    if (at > 0 && lower[at - 1] != ';' && lower[at - 1] != ' ' && lower[at - 1] != '\t') continue;
    size_t pos = at + name.size();
    value.clear();
    if (pos < header.size() && header[pos] == '"') {
      for (++pos; pos < header.size() && header[pos] != '"'; ++pos) {
        if (header[pos] == '\\' && pos + 1 < header.size()) ++pos;
        value += header[pos];
      }
    } else {
      value = pxnet::Trim(header.substr(pos, header.find(';', pos) - pos));
    }
    return true;
  }
  return false;
}

// No folder part, nothing a shell or a listing hides, no line break.
std::string SafeFileName(std::string name) {
  name = name.substr(0, name.find_first_of("\r\n"));
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  name.erase(0, name.find_first_not_of('.'));
  return name;
}

}  // namespace

std::string FileNameFromDisposition(const std::string& header) {
  std::string value;
  if (ParameterValue(header, "filename*=", value)) {
    // charset'language'bytes: the bytes as they are, in the charset given.
    const size_t quote = value.find('\'');
    const size_t second = quote == std::string::npos ? quote : value.find('\'', quote + 1);
    if (second != std::string::npos) {
      const std::string name = SafeFileName(pxnet::DecodeURL(value.substr(second + 1)));
      if (!name.empty()) return name;
    }
  }
  if (ParameterValue(header, "filename=", value)) return SafeFileName(value);
  return {};
}

}  // namespace pxfetch
