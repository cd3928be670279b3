// The lines of the "-#" progress bar: '#' marks for the share of the body
// received and the share in percent, or, while the length is unknown, a
// mark that moves to and fro.
#pragma once

#include <cstdint>
#include <string>

// The bar's width: COLUMNS when it holds a sensible width, else the
// terminal's (Columns, 0 when unknown), else 79.
int ProgressBarWidth(int TerminalColumns);
// "\r", the '#' marks left-aligned in Width - 7 columns, a space and the
// percentage ("45.3%").
std::string ProgressBarLine(int64_t Received, int64_t Total, int Width);
// "\r" and a line of Width - 1 columns with "-=O=-" at Step's place on its
// way to and fro.
std::string ProgressFlyLine(int Step, int Width);
