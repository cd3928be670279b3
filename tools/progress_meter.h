// A one-line transfer progress display for a terminal: the body bytes so
// far (of how many, and the share, when the length is known) and the rate,
// redrawn at most a few times a second on one line that never wraps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TProgressMeter {
 public:
  // Line: the figures and the address, redrawn on one line; Bar: "-#",
  // '#' marks and the share in percent, drawn only once a body arrives.
  enum class TStyle { Line, Bar };
  explicit TProgressMeter(std::FILE* Out, TStyle Style = TStyle::Line) : FOut(Out), FStyle(Style) {}
  // Starts a new transfer line for Url, as wide as the terminal is now.
  void Begin(const std::string& Url);
  // The body's announced length; -1 when it is not known.
  void SetTotal(int64_t Bytes) { FTotal = Bytes; }
  // Body bytes that arrived.
  void AddBody(int64_t Bytes);
  // Draws the final figures and ends the line; "done" only when the
  // transfer completed.
  void End(bool Completed);

  // "1.5 MiB" style text for a byte count.
  static std::string FormatBytes(double Bytes);

 private:
  // The line for these figures, cut to fit Columns - 1 columns so that the
  // cursor never reaches the last column (where a terminal may wrap).
  static std::string Line(const std::string& Url, int64_t Received, int64_t Total, double Rate,
                          bool Done, int Columns);
  void Draw(bool Final, bool Completed);
  // The bar for what arrived, when it changed and (but for the whole
  // body) no sooner than a redraw's interval after the last.
  void DrawBar(bool Final);
  // The width of the terminal of FOut; else COLUMNS; else 80.
  int TerminalColumns() const;
  std::FILE* FOut;
  std::string FUrl;
  int64_t FReceived = 0;
  int64_t FTotal = -1;
  int FColumns = 80;
  uint32_t FStart = 0;
  uint32_t FLastDraw = 0;
  bool FActive = false;
  TStyle FStyle;
  bool FBarDrawn = false;
  int64_t FBarPoint = -1;  // the bytes the bar showed last
  int FFlyStep = 0;
};

// Parses a byte rate such as 2000, 100K, 1.5M or 1G (binary multiples);
// false when the text is not such a rate or is not positive.
bool ParseByteRate(const std::string& Text, int& BytesPerSecond);
