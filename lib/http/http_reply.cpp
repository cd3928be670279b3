// Reading a reply's header lines by name.
#include "pxnet/http_reply.h"

#include "header_line_values.h"
#include "pxnet/textutil.h"

namespace pxnet {

// Picks values out of header lines by name, ignoring case, from a given line to the last, in the
// order they came. A reply's single-value lookup is the first of its list, so a missing header and
// an empty one both give an empty string.
std::vector<std::string> HeaderLineValues(const std::vector<std::string>& Lines, size_t From,
                                          std::string_view Name) {
  std::vector<std::string> Values;
  for (size_t i = From; i < Lines.size(); ++i) {
    const std::string& Line = Lines[i];
    const size_t Colon = Line.find(':');
    if (Colon != std::string::npos && SameTextNoCase(Trim(Line.substr(0, Colon)), Name))
      Values.push_back(Trim(Line.substr(Colon + 1)));
  }
  return Values;
}

std::vector<std::string> THTTPReply::HeaderValues(std::string_view Name) const {
  return HeaderLineValues(HeaderLines, 0, Name);
}

std::string THTTPReply::HeaderValue(std::string_view Name) const {
  std::vector<std::string> Values = HeaderValues(Name);
  return Values.empty() ? std::string() : std::move(Values.front());
}

}  // namespace pxnet
