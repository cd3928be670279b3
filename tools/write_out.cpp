#include "write_out.h"

#include <cstdio>

namespace pxfetch {

namespace {

bool Variable(const std::string& name, const TransferFacts& facts, std::string& value) {
  if (name == "http_code" || name == "response_code") {
    char code[8];
    std::snprintf(code, sizeof code, "%03d", facts.httpCode);
    value = code;
  } else if (name == "size_download") {
    value = std::to_string(facts.sizeDownload);
  } else if (name == "url_effective") {
    value = facts.urlEffective;
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string ExpandWriteOut(const std::string& format, const TransferFacts& facts) {
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '%' && next == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && next == '{') {
      const size_t close = format.find('}', i + 2);
      std::string value;
      if (close != std::string::npos && Variable(format.substr(i + 2, close - i - 2), facts, value)) {
        out += value;
        i = close;
      } else {
        out += c;
      }
    } else if (c == '\\' && (next == 'n' || next == 'r' || next == 't' || next == '\\')) {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace pxfetch
