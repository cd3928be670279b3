// Conversions between address texts and their byte forms: dotted IPv4 to
// 4 bytes, IPv6 text to 16 bytes and back, and the "::" expansion.
#include <cstdio>

#include "pxnet/iptext.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

using TIp6Words = std::array<uint16_t, 8>;

}  // namespace

// Always gives four bytes: a part that is missing or no number counts as 0, so "1.2" becomes 1, 2,
// 0, 0.
std::string IPToID(const std::string& Host) {
  std::string Rest = Host;
  std::string Result;
  for (int I = 0; I < 4; ++I) {
    const int32_t Part = StrToIntDef(Fetch(Rest, "."), 0);
    Result += static_cast<char>(Part & 0xFF);
  }
  return Result;
}

// Seven colons separate eight groups, so 8 - Colons zero groups fill the "::". The colons are
// counted before a "0" is put at a bare end: "::1" has two, becomes "0::1", and six zeros make it
// "0:0:0:0:0:0:0:1". A text without "::" keeps its groups.
std::string ExpandIP6(const std::string& Value) {
  if (Value.empty()) return std::string();
  const int Colons = CountOfChar(Value, ':');
  if (Colons > 7) return std::string();
  std::string Text = Value;
  if (Text.front() == ':') Text.insert(0, "0");
  if (Text.back() == ':') Text += '0';
  std::string Filler;
  for (int I = 0; I < 8 - Colons; ++I) Filler += ":0";
  Filler += ':';
  return ReplaceString(Text, "::", Filler);
}

// Result is filled only after the whole text has parsed, so a failure leaves it all zero.
bool TryStrToIp6(const std::string& Value, TIp6Bytes& Result) {
  Result.fill(0);
  TIp6Words Words{};
  std::string Rest = ExpandIP6(Value);
  if (Rest.empty()) return false;
  size_t Index = 0;
  while (!Rest.empty()) {
    if (Index > 7) return false;
    const std::string Group = Fetch(Rest, ":");
    if (Group == "@") break;
    if (!Group.empty()) {
      int32_t Number = 0;
      if (!HexToIntStrict(Group, Number) || Number > 0xFFFF) return false;
      Words[Index] = static_cast<uint16_t>(Number);
    }
    ++Index;
  }
  for (size_t N = 0; N < Words.size(); ++N) {
    Result[2 * N] = static_cast<uint8_t>(Words[N] >> 8);
    Result[2 * N + 1] = static_cast<uint8_t>(Words[N] & 0xFF);
  }
  return true;
}

// A bad text gives the same all-zero bytes as "::"; TryStrToIp6 tells the two apart.
TIp6Bytes StrToIp6(const std::string& Value) {
  TIp6Bytes Result{};
  TryStrToIp6(Value, Result);
  return Result;
}

std::string Ip6ToStr(const TIp6Bytes& Value) {
  TIp6Words Words{};
  for (size_t N = 0; N < Words.size(); ++N)
    Words[N] = static_cast<uint16_t>((Value[2 * N] << 8) | Value[2 * N + 1]);

  // The longest run of zero groups; the first of equally long runs.
  int BestStart = 0, BestLength = 0, RunStart = 0, RunLength = 0;
  for (int N = 0; N < 8; ++N) {
    if (Words[N] == 0) {
      if (RunLength == 0) RunStart = N;
      ++RunLength;
      continue;
    }
    if (RunLength > BestLength) {
      BestStart = RunStart;
      BestLength = RunLength;
    }
    RunLength = 0;
  }
  // A run that reaches the last group is not closed inside the loop, so it is compared here.
  if (RunLength > BestLength) {
    BestStart = RunStart;
    BestLength = RunLength;
  }
  const auto InBestRun = [&](int N) { return N >= BestStart && N < BestStart + BestLength; };

  std::string Text;
  bool InRun = false;
  for (int N = 0; N < 8; ++N) {
    if (InBestRun(N)) {
      InRun = true;
      continue;
    }
    if (InRun) {
      // Text is either empty or already ends with ":".
      Text += Text.empty() ? "::" : ":";
      InRun = false;
    }
    char Group[8];
    std::snprintf(Group, sizeof Group, "%x:", static_cast<unsigned>(Words[N]));
    Text += Group;
  }
  if (InRun) {
    if (Text.empty())
      Text = "::0";
    else
      Text += ':';
  }
  // Each group is written with a colon after it, and the last one is surplus unless the zero run
  // ends the address. For 1, six zeros, 1 the text grows "1:", "1::", "1::1:" and ends as "1::1".
  if (!InBestRun(7)) Text.pop_back();
  return LowerCase(Text);
}

}  // namespace pxnet
