// -v's dump of the header blocks.
#include "verbose_log.h"

#include <cstdio>

#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

void PrintLines(const char* prefix, const std::string& block) {
  size_t from = 0;
  while (from < block.size()) {
    auto to = block.find('\n', from);
    if (to == std::string::npos) to = block.size();
    std::string line = block.substr(from, to - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) std::fprintf(stderr, "%s%s\n", prefix, line.c_str());
    from = to + 1;
  }
}

}  // namespace

bool StatusArrived(pxnet::THTTPClient& http) {
  return http.Headers().Count() > 0 && http.Headers()[0].starts_with("HTTP/");
}

void VerboseLog::Print(const std::string& method, pxnet::THTTPClient& http) const {
  size_t start = 0;
  const std::string requestLine = pxnet::UpperCase(method) + " ";
  for (size_t at = sent_.find(requestLine); at != std::string::npos;
       at = sent_.find(requestLine, at + 1)) {
    if (at == 0 || sent_[at - 1] == '\n') {
      start = at;
      break;
    }
  }
  const auto end = sent_.find("\r\n\r\n", start);
  if (end != std::string::npos) PrintLines("> ", sent_.substr(start, end - start));
  if (StatusArrived(http)) PrintLines("< ", http.Headers().Text());
}

}  // namespace pxfetch
