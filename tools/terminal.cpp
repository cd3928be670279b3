/*
 * Asks the system about a stream's descriptor, through the C runtime and console API on Windows,
 * isatty and ioctl elsewhere; a failed width query gives 0.
 */
#include "terminal.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>

bool IsTerminal(std::FILE* Stream) { return _isatty(_fileno(Stream)) != 0; }

int TerminalWidth(std::FILE* Stream) {
  CONSOLE_SCREEN_BUFFER_INFO Info;
  const HANDLE Handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream)));
  if (Handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(Handle, &Info)) return 0;
  // Both edges are inclusive: 0 to 79 is 80 columns.
  return Info.srWindow.Right - Info.srWindow.Left + 1;
}
#else
#include <sys/ioctl.h>
#include <unistd.h>

bool IsTerminal(std::FILE* Stream) { return isatty(fileno(Stream)) != 0; }

int TerminalWidth(std::FILE* Stream) {
  winsize Size{};
  if (ioctl(fileno(Stream), TIOCGWINSZ, &Size) != 0) return 0;
  return Size.ws_col;
}
#endif
