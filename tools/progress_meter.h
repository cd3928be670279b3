// A one-line transfer progress display for a terminal: bytes so far and
// the rate, redrawn at most a few times a second.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "pxnet/blocksock.h"

class TProgressMeter {
 public:
  explicit TProgressMeter(std::FILE* Out) : FOut(Out) {}
  // Watches the socket's received bytes through its monitor hook.
  void Attach(pxnet::TBlockSocket& Sock);
  // Starts a new transfer line for Url.
  void Begin(const std::string& Url);
  // Draws the final figures and ends the line.
  void End();
  void AddReceived(int64_t Bytes);

  // "1.5 MiB" style text for a byte count.
  static std::string FormatBytes(double Bytes);

 private:
  void Draw(bool Final);
  std::FILE* FOut;
  std::string FUrl;
  int64_t FReceived = 0;
  uint32_t FStart = 0;
  uint32_t FLastDraw = 0;
  bool FActive = false;
};

// Parses a byte rate such as 2000, 100K, 1.5M or 1G (binary multiples);
// false when the text is not such a rate or is not positive.
bool ParseByteRate(const std::string& Text, int& BytesPerSecond);
