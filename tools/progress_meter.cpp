/*
 * Shows a transfer's progress on one terminal line, as figures or as a bar, and parses byte rates.
 * Begin resets the counters, AddBody adds to them and redraws when enough time has passed, and End
 * draws the last state and ends the line. A known length must be set after Begin, which marks it
 * unknown again.
 */
#include "progress_meter.h"

#include <cmath>
#include <cstdlib>

#include "peer_text.h"
#include "progress_bar.h"
#include "pxnet/textutil.h"
#include "terminal.h"

namespace {
constexpr uint32_t kRedrawMs = 200;
constexpr uint32_t kBarRedrawMs = 100;
constexpr int kDefaultColumns = 80;
}  // namespace

void TProgressMeter::Begin(const std::string& Url) {
  // After a redirect the address is one a server named.
  FUrl = pxfetch::EscapeControlBytes(Url);
  FReceived = 0;
  FTotal = -1;
  FColumns = TerminalColumns();
  FStart = pxnet::GetTick();
  FLastDraw = FStart;
  FActive = true;
  if (FStyle == TStyle::Bar) {
    FColumns = ProgressBarWidth(TerminalWidth(FOut));
    FBarDrawn = false;
    // -1 matches no byte count, so even a count of 0 differs from what was last shown.
    FBarPoint = -1;
    FFlyStep = 0;
    return;
  }
  Draw(false, false);
}

void TProgressMeter::End(bool Completed) {
  if (!FActive) return;
  if (FStyle == TStyle::Bar) {
    // This must come before FActive is cleared, since DrawBar does nothing on an inactive meter.
    DrawBar(true);
    // A bar that never showed leaves no empty line.
    if (FBarDrawn) std::fputc('\n', FOut);
  } else {
    Draw(true, Completed);
    std::fputc('\n', FOut);
  }
  std::fflush(FOut);
  FActive = false;
}

void TProgressMeter::AddBody(int64_t Bytes) {
  FReceived += Bytes;
  if (FStyle == TStyle::Bar) return DrawBar(false);
  const uint32_t now = pxnet::GetTick();
  if (FActive && pxnet::TickDelta(FLastDraw, now) >= kRedrawMs) {
    FLastDraw = now;
    Draw(false, false);
  }
}

int TProgressMeter::TerminalColumns() const {
  if (const int width = TerminalWidth(FOut); width > 0) return width;
  if (const char* columns = std::getenv("COLUMNS")) {
    const int n = std::atoi(columns);
    if (n > 0) return n;
  }
  return kDefaultColumns;
}

std::string TProgressMeter::FormatBytes(double Bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // 1536 becomes 1.5 KiB; the division stops at TiB, the last unit, however large the count.
  while (Bytes >= 1024.0 && unit < 4) {
    Bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", Bytes, kUnits[unit]);
  return text;
}

// The figures come first and the address last, so that a narrow terminal
// loses the address before anything else and the rate before "done".
std::string TProgressMeter::Line(const std::string& Url, int64_t Received, int64_t Total,
                                 double Rate, bool Done, int Columns) {
  std::string text;
  if (Total > 0) {
    // Whole percents, rounded down: 100% only once every byte is there.
    text = std::to_string(Received >= Total ? 100 : Received * 100 / Total) + "%  " +
           FormatBytes(static_cast<double>(Received)) + " of " +
           FormatBytes(static_cast<double>(Total));
  } else {
    text = FormatBytes(static_cast<double>(Received)) + " received";
  }
  text += std::string(Done ? "  done" : "") + "  " + FormatBytes(Rate) + "/s  " + Url;
  // The limit is counted in bytes, so an address with multi-byte characters is cut earlier than
  // its width needs, never later.
  size_t fit = Columns > 1 ? static_cast<size_t>(Columns - 1) : 0;
  if (text.size() > fit) {
    // Not inside a multi-byte character.
    while (fit > 0 && (static_cast<unsigned char>(text[fit]) & 0xC0) == 0x80) --fit;
    text.resize(fit);
  }
  return text;
}

void TProgressMeter::Draw(bool Final, bool Completed) {
  const double seconds = pxnet::TickDelta(FStart, pxnet::GetTick()) / 1000.0;
  // The rate is the average since Begin, and 0 while no measurable time has passed.
  const double rate = seconds > 0 ? static_cast<double>(FReceived) / seconds : 0.0;
  // \r and the erase-to-end sequence redraw the same terminal line.
  const std::string line = Line(FUrl, FReceived, FTotal, rate, Final && Completed, FColumns);
  std::fprintf(FOut, "\r%s\x1b[K", line.c_str());
  std::fflush(FOut);
}

void TProgressMeter::DrawBar(bool Final) {
  // An unchanged count is not drawn again, so End adds no second copy of a bar that already shows
  // the final bytes.
  if (!FActive || FReceived == FBarPoint) return;
  const bool whole = FTotal > 0 && FReceived >= FTotal;
  const uint32_t now = pxnet::GetTick();
  // The first bar, the complete body and the final call skip the interval; otherwise a fast
  // transfer could end with a stale share on screen.
  if (FBarDrawn && !whole && !Final && pxnet::TickDelta(FLastDraw, now) < kBarRedrawMs) return;
  if (FTotal > 0) {
    std::fputs(ProgressBarLine(FReceived, FTotal, FColumns).c_str(), FOut);
  } else if (!Final) {
    std::fputs(ProgressFlyLine(FFlyStep++, FColumns).c_str(), FOut);
  } else {
    // With an unknown length there is no final share to show, so the moving mark stays where it
    // was.
    return;
  }
  std::fflush(FOut);
  FBarDrawn = true;
  FBarPoint = FReceived;
  FLastDraw = now;
}

bool ParseByteRate(const std::string& Text, int& BytesPerSecond) {
  if (Text.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(Text.c_str(), &end);
  if (end == Text.c_str()) return false;
  double factor = 1;
  // What strtod left over must be exactly one known unit letter or nothing: "100K" passes, "100KB"
  // does not.
  const std::string suffix(end);
  if (suffix == "k" || suffix == "K") {
    factor = 1024.0;
  } else if (suffix == "m" || suffix == "M") {
    factor = 1024.0 * 1024.0;
  } else if (suffix == "g" || suffix == "G") {
    factor = 1024.0 * 1024.0 * 1024.0;
  } else if (!suffix.empty()) {
    return false;
  }
  const double value = std::floor(number * factor);
  // Written as a negation so that NaN is refused too. "0.5" rounds down to 0 and fails, "1.5M"
  // gives 1572864, and the upper limit keeps the cast to int in range.
  if (!(value >= 1) || value > 2147483647.0) return false;
  BytesPerSecond = static_cast<int>(value);
  return true;
}
