// pxfetch's manual page and bash completion, made from the options table
// that --help lists, so that every option appears in both.
#pragma once

#include <string>

namespace pxfetch {

// The manual page in roff (man macros).
std::string ManPage(const std::string& version);

// A bash completion script: completes pxfetch's long options, and file
// names for the options that take a file.
std::string BashCompletion();

}  // namespace pxfetch
