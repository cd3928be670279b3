#include "progress_meter.h"

#include <cmath>
#include <cstdlib>

#include "pxnet/textutil.h"

namespace {
constexpr uint32_t kRedrawMs = 200;
}

void TProgressMeter::Attach(pxnet::TBlockSocket& Sock) {
  Sock.SetOnMonitor([this](pxnet::TBlockSocket*, bool Writing, const void*, int Len) {
    if (!Writing) AddReceived(Len);
  });
}

void TProgressMeter::Begin(const std::string& Url) {
  FUrl = Url;
  FReceived = 0;
  FStart = pxnet::GetTick();
  FLastDraw = FStart;
  FActive = true;
  Draw(false);
}

void TProgressMeter::End() {
  if (!FActive) return;
  Draw(true);
  std::fputc('\n', FOut);
  std::fflush(FOut);
  FActive = false;
}

void TProgressMeter::AddReceived(int64_t Bytes) {
  FReceived += Bytes;
  const uint32_t now = pxnet::GetTick();
  if (FActive && pxnet::TickDelta(FLastDraw, now) >= kRedrawMs) {
    FLastDraw = now;
    Draw(false);
  }
}

std::string TProgressMeter::FormatBytes(double Bytes) {
  static const char* const kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (Bytes >= 1024.0 && unit < 4) {
    Bytes /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", Bytes, kUnits[unit]);
  return text;
}

void TProgressMeter::Draw(bool Final) {
  const double seconds = pxnet::TickDelta(FStart, pxnet::GetTick()) / 1000.0;
  const double rate = seconds > 0 ? static_cast<double>(FReceived) / seconds : 0.0;
  // \r and the erase-to-end sequence redraw the same terminal line.
  std::fprintf(FOut, "\r%s  %s received  %s/s%s\x1b[K", FUrl.c_str(),
               FormatBytes(static_cast<double>(FReceived)).c_str(), FormatBytes(rate).c_str(),
               Final ? "  done" : "");
  std::fflush(FOut);
}

bool ParseByteRate(const std::string& Text, int& BytesPerSecond) {
  if (Text.empty()) return false;
  char* end = nullptr;
  const double number = std::strtod(Text.c_str(), &end);
  if (end == Text.c_str()) return false;
  double factor = 1;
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
  if (!(value >= 1) || value > 2147483647.0) return false;
  BytesPerSecond = static_cast<int>(value);
  return true;
}
