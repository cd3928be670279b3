#include "pxfetch_manual.h"

#include <cstring>

#include "pxfetch_options.h"

namespace pxfetch {

namespace {

// Text as roff prints it: a backslash is \e, a hyphen a minus sign (the
// options must survive copying from the page), and a line that would
// start with a control character starts with a zero-width space. Each
// line break of the help joins the text with a space.
std::string RoffText(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = false;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c == '\n') {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// A paragraph of --help as one paragraph of the page.
std::string RoffParagraph(const std::string& text) {
  std::string joined = RoffText(text);
  while (!joined.empty() && joined.back() == ' ') joined.pop_back();
  return joined + "\n";
}

}  // namespace

std::string ManPage(const std::string& version) {
  std::string page =
      ".TH PXFETCH 1 \"\" \"pxfetch " + version + "\" \"User Commands\"\n"
      ".SH NAME\n"
      "pxfetch \\- fetch URLs over HTTP and HTTPS and write the response bodies\n"
      ".SH SYNOPSIS\n"
      ".B pxfetch\n"
      "[\\fIoptions\\fR] \\fIURL\\fR...\n"
      ".SH DESCRIPTION\n" +
      RoffParagraph(kUsageSummary) + ".SH OPTIONS\n";
  for (const OptionHelp& row : OptionHelpRows()) {
    page += ".TP\n";
    std::string names = row.shortName ? "\\fB" + RoffText(row.shortName) + "\\fR, " : "";
    names += "\\fB" + RoffText(row.longName) + "\\fR";
    if (row.valueName != nullptr) names += " \\fI" + RoffText(row.valueName) + "\\fR";
    page += names + "\n" + RoffParagraph(row.help);
  }
  page +=
      ".SH ENVIRONMENT\n"
      "Without a proxy option, \\fBhttp_proxy\\fR names the proxy of http addresses,\n"
      "\\fBhttps_proxy\\fR or \\fBHTTPS_PROXY\\fR that of https addresses, and\n"
      "\\fBall_proxy\\fR or \\fBALL_PROXY\\fR that of both when the other is not set.\n"
      "Hosts listed in \\fBno_proxy\\fR or \\fBNO_PROXY\\fR are reached without proxy.\n"
      ".SH EXIT STATUS\n" +
      RoffParagraph(kExitStatusSummary);
  return page;
}

std::string BashCompletion() {
  std::string longOptions;
  std::string fileOptions;
  for (const OptionHelp& row : OptionHelpRows()) {
    longOptions += std::string(longOptions.empty() ? "" : " ") + row.longName;
    if (row.valueName != nullptr && std::strstr(row.valueName, "FILE") != nullptr) {
      fileOptions += std::string(fileOptions.empty() ? "" : "|") + row.longName;
      if (row.shortName != nullptr) fileOptions += std::string("|") + row.shortName;
    }
  }
  return "# bash completion for pxfetch; made from its options table\n"
         "_pxfetch() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
         "  [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  case \"$prev\" in\n"
         "    " + fileOptions + ")\n"
         "      COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "      return ;;\n"
         "  esac\n"
         "  if [[ \"$cur\" == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W '" + longOptions + "' -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _pxfetch pxfetch\n";
}

}  // namespace pxfetch
