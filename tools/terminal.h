// What the terminal a stream writes to can show.
#pragma once

#include <cstdio>

// True when Stream writes to a terminal (console).
bool IsTerminal(std::FILE* Stream);
// Columns of the terminal (console) Stream writes to; 0 when Stream is
// not one or its width is unknown.
int TerminalWidth(std::FILE* Stream);
