/*
 * Builds the text of a progress bar line without printing it. The width is settled first and then
 * passed to either line builder, which starts with a carriage return so that the line overwrites
 * itself.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kDefaultWidth = 79;
constexpr int kNarrowest = 21;
constexpr int kWidest = 256;
const std::string kFly = "-=O=-";
}  // namespace

int ProgressBarWidth(int TerminalColumns) {
  int width = 0;
  if (const char* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long n = std::strtol(columns, &end, 10);
    // The whole variable must be a number: "120x" is ignored, and so is a width below 21.
    if (end != columns && *end == '\0' && n >= kNarrowest && n < 10000) width = static_cast<int>(n);
  }
  if (width == 0 && TerminalColumns >= kNarrowest) width = TerminalColumns;
  if (width == 0) width = kDefaultWidth;
  return std::min(width, kWidest);
}

std::string ProgressBarLine(int64_t Received, int64_t Total, int Width) {
  // More than announced shows as all of it.
  const double share = Total <= 0 ? 1.0 : std::min(1.0, static_cast<double>(Received) / static_cast<double>(Total));
  // The 7 columns are the space, five for the number and the percent sign. At width 79 and 45.3%
  // that leaves 72 columns and 32 marks.
  const int columns = Width - 7;
  const int marks = std::clamp(static_cast<int>(columns * share), 0, columns);
  char percent[16];
  std::snprintf(percent, sizeof percent, " %5.1f%%", share * 100.0);
  return "\r" + std::string(static_cast<size_t>(marks), '#') +
         std::string(static_cast<size_t>(columns - marks), ' ') + percent;
}

std::string ProgressFlyLine(int Step, int Width) {
  const int room = std::max(Width - 1 - static_cast<int>(kFly.size()), 1);
  // Forth over the room, then back.
  const int cycle = Step % (2 * room);
  // At width 79 the room is 73, so step 80 is on the way back, at column 66.
  const int at = cycle < room ? cycle : 2 * room - cycle;
  std::string line(static_cast<size_t>(Width - 1), ' ');
  line.replace(static_cast<size_t>(at), kFly.size(), kFly);
  return "\r" + line;
}
