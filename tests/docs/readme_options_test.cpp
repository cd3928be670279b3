// The README's table of pxfetch options names exactly the options that
// `pxfetch --help` lists, short and long forms alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "programs.h"

namespace {

// The words of a left column or table cell that name options: the first
// word of each comma-separated part that starts with '-'.
void AddOptionNames(const std::string& Column, std::set<std::string>& Names) {
  std::istringstream Parts(Column);
  for (std::string Part; std::getline(Parts, Part, ',');) {
    const size_t Start = Part.find_first_not_of(" `");
    if (Start == std::string::npos || Part[Start] != '-') continue;
    const size_t End = Part.find_first_of(" `=", Start);
    Names.insert(Part.substr(Start, End == std::string::npos ? End : End - Start));
  }
}

// From `pxfetch --help`: an option's line starts with two spaces and its
// short name, or six spaces and its long name; its left column ends at
// the next two spaces.
std::set<std::string> HelpOptions(const std::string& Help) {
  std::set<std::string> Names;
  std::istringstream In(Help);
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind("  -", 0) != 0 && Line.rfind("      --", 0) != 0) continue;
    const size_t Start = Line.find('-');
    AddOptionNames(Line.substr(Start, Line.find("  ", Start) - Start), Names);
  }
  return Names;
}

// From the README: the first cell of each row of the table under
// "## pxfetch" whose header is "| option | meaning |".
std::set<std::string> ReadmeOptions(const std::string& Readme) {
  std::set<std::string> Names;
  std::istringstream In(Readme);
  bool InSection = false, InTable = false;
  for (std::string Line; std::getline(In, Line);) {
    if (Line.rfind("## ", 0) == 0) InSection = Line == "## pxfetch";
    if (!InSection) continue;
    if (Line == "| option | meaning |") {
      InTable = true;
    } else if (InTable && Line.rfind("| ", 0) == 0) {
      AddOptionNames(Line.substr(2, Line.find(" | ") - 2), Names);
    } else if (InTable && Line.rfind("|-", 0) != 0) {
      break;
    }
  }
  return Names;
}

std::string Listed(const std::set<std::string>& Names) {
  std::string Text;
  for (const std::string& N : Names) Text += " " + N;
  return Text;
}

}  // namespace

TEST(Readme, ListsEveryPxfetchOptionOfTheHelp) {
  const pxtest::ProgramRun Help = pxtest::RunProgram({PXNET_TOOLS_DIR "/pxfetch", "--help"});
  ASSERT_EQ(Help.ExitCode, 0) << Help.Err;
  const std::set<std::string> FromHelp = HelpOptions(Help.Out);
  const std::set<std::string> FromReadme =
      ReadmeOptions(pxtest::ReadFileBytes(PXNET_SOURCE_DIR "/README.md"));
  // The parsers find what they look for.
  EXPECT_TRUE(FromHelp.count("--help") && FromHelp.count("-X") && FromHelp.count("--data-binary"));
  std::set<std::string> Missing, Extra;
  for (const std::string& N : FromHelp)
    if (!FromReadme.count(N)) Missing.insert(N);
  for (const std::string& N : FromReadme)
    if (!FromHelp.count(N)) Extra.insert(N);
  EXPECT_TRUE(Missing.empty()) << "the README's option table lacks" << Listed(Missing)
                               << "; pxfetch --help says:\n"
                               << Help.Out;
  EXPECT_TRUE(Extra.empty()) << "the README lists options pxfetch does not have:" << Listed(Extra);
}
