/*
 * Turns config text into command-line words in one pass: a line that is neither blank nor a
 * comment gives an option word and at most one value word. Whatever follows the value on its line
 * is ignored.
 */
#include "config_file.h"

#include <sstream>

#include "pxfetch_options.h"

namespace pxfetch {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A quoted value from just after its opening quote.
std::string QuotedValue(const std::string& line, size_t& pos, int lineNumber) {
  std::string value;
  for (; pos < line.size() && line[pos] != '"'; ++pos) {
    char c = line[pos];
    if (c == '\\' && pos + 1 < line.size()) {
      c = line[++pos];
      // Any other escaped character stands for itself, so \" adds a quote without ending the
      // value.
      c = c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c == 'v' ? '\v' : c;
    }
    value += c;
  }
  if (pos >= line.size())
    throw UsageError("config line " + std::to_string(lineNumber) + ": a quote that does not end");
  return value;
}

}  // namespace

std::vector<std::string> ConfigFileWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // With CRLF line ends the carriage return would otherwise end up in the line's last word.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t pos = 0;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos >= line.size() || line[pos] == '#') continue;
    const size_t nameStart = pos;
    while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != '=' && line[pos] != ':') ++pos;
    std::string name = line.substr(nameStart, pos - nameStart);
    words.push_back(name[0] == '-' ? name : "--" + name);
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // At most one separator is skipped, so a:b:c gives --a and b:c.
    if (pos < line.size() && (line[pos] == '=' || line[pos] == ':')) ++pos;
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // An empty value needs quotes: a = adds only --a, while a = "" adds an empty word after it.
    if (pos >= line.size()) continue;
    if (line[pos] == '"') {
      ++pos;
      words.push_back(QuotedValue(line, pos, number));
    } else {
      const size_t valueStart = pos;
      while (pos < line.size() && !IsBlank(line[pos])) ++pos;
      words.push_back(line.substr(valueStart, pos - valueStart));
    }
  }
  return words;
}

}  // namespace pxfetch
