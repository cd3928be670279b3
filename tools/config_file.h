// -K: a file of options, one a line, read as more command-line words.
#pragma once

#include <string>
#include <vector>

namespace pxfetch {

// The words of a config text, as the command line would have them:
//   # a comment line
//   silent                      (a long option without its dashes)
//   --max-time 5                (dashes allowed, short options too)
//   output = "out file.html"    ('=' or ':' may stand between; a quoted
//   url: http://host/path        value keeps spaces, \" \\ \t \n \r \v)
// Throws UsageError for a quote that does not end on its line.
std::vector<std::string> ConfigFileWords(const std::string& text);

}  // namespace pxfetch
