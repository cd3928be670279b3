// The IPv4 and IPv6 address texts on the fuzzer's bytes: the literal
// tests, the "::" expansion and the conversions between a text and its
// byte form, in both directions.
//
// Input: the whole input is one text. Its first 16 bytes (padded with
// zeros) are also an IPv6 address, and a copy of them with the groups
// whose bit is set in byte 16 made zero, so that runs of zero groups are
// common; its first 4 bytes are an IPv4 address; byte 17 is a zone index.
//
// Texts made only of hexadecimal digits and colons, in the plain forms
// (eight groups, or one "::" standing for the missing ones), are parsed
// by a reader written apart from the library's, and Ip6ToStr is compared
// with a formatter written from its contract.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "pxnet/iptext.h"
#include "pxnet/textutil.h"

using namespace pxnet;

namespace {

bool EndsWith(const std::string& S, const std::string& Tail) {
  return S.size() >= Tail.size() && S.compare(S.size() - Tail.size(), Tail.size(), Tail) == 0;
}

bool IsAllZero(const TIp6Bytes& B) {
  for (uint8_t V : B)
    if (V != 0) return false;
  return true;
}

// The ':'-separated groups of S (empty S: none); false when one is empty,
// not hexadecimal or above ffff.
bool ReferenceGroups(const std::string& S, std::vector<uint16_t>& Groups) {
  if (S.empty()) return true;
  size_t From = 0;
  while (true) {
    const size_t To = S.find(':', From);
    const std::string G = S.substr(From, To == std::string::npos ? std::string::npos : To - From);
    if (G.empty()) return false;
    uint32_t V = 0;
    for (char C : G) {
      const int D = HexDigitValue(C);
      if (D < 0) return false;
      V = V * 16 + static_cast<uint32_t>(D);
      if (V > 0xFFFF) return false;
    }
    Groups.push_back(static_cast<uint16_t>(V));
    if (To == std::string::npos) return true;
    From = To + 1;
  }
}

// The plain IPv6 forms: eight groups, or one "::" with at most seven
// groups around it. The library takes at most 7 colons (ExpandIP6), so a
// text with more is not counted as plain here.
bool ReferenceParse6(const std::string& T, TIp6Bytes& Out) {
  if (T.empty() || T.find_first_not_of("0123456789abcdefABCDEF:") != std::string::npos)
    return false;
  if (CountOfChar(T, ':') > 7) return false;
  std::vector<uint16_t> Words;
  const size_t D = T.find("::");
  if (D == std::string::npos) {
    if (!ReferenceGroups(T, Words) || Words.size() != 8) return false;
  } else {
    const std::string Left = T.substr(0, D);
    const std::string Right = T.substr(D + 2);
    if (!Right.empty() && Right[0] == ':') return false;  // ":::"
    std::vector<uint16_t> L, R;
    if (!ReferenceGroups(Left, L) || !ReferenceGroups(Right, R)) return false;
    if (L.size() + R.size() > 7) return false;
    Words = L;
    Words.resize(8 - R.size(), 0);
    Words.insert(Words.end(), R.begin(), R.end());
  }
  for (size_t N = 0; N < 8; ++N) {
    Out[2 * N] = static_cast<uint8_t>(Words[N] >> 8);
    Out[2 * N + 1] = static_cast<uint8_t>(Words[N] & 0xFF);
  }
  return true;
}

std::string JoinGroups(const std::vector<uint16_t>& Words, size_t From, size_t To) {
  std::string Text;
  for (size_t N = From; N < To; ++N) {
    char Group[8];
    std::snprintf(Group, sizeof Group, "%x", static_cast<unsigned>(Words[N]));
    if (N > From) Text += ':';
    Text += Group;
  }
  return Text;
}

// Ip6ToStr's contract: lower-case groups without leading zeros; the
// longest run of zero groups (the first of equally long runs, a single
// group too) becomes "::"; the all-zero address is "::0".
std::string ReferenceFormat6(const TIp6Bytes& B) {
  std::vector<uint16_t> Words(8);
  for (size_t N = 0; N < 8; ++N) Words[N] = static_cast<uint16_t>((B[2 * N] << 8) | B[2 * N + 1]);
  size_t BestStart = 0, BestLength = 0;
  for (size_t N = 0; N < 8;) {
    if (Words[N] != 0) {
      ++N;
      continue;
    }
    size_t End = N;
    while (End < 8 && Words[End] == 0) ++End;
    if (End - N > BestLength) {
      BestStart = N;
      BestLength = End - N;
    }
    N = End;
  }
  if (BestLength == 0) return JoinGroups(Words, 0, 8);
  if (BestLength == 8) return "::0";
  return JoinGroups(Words, 0, BestStart) + "::" + JoinGroups(Words, BestStart + BestLength, 8);
}

// Four decimal parts of at most 255, spaces around a part allowed; the
// form IsIP accepts.
bool ReferenceParse4(const std::string& T, bool AllowSpaces, std::string& Out) {
  Out.clear();
  size_t From = 0;
  for (int Part = 0; Part < 4; ++Part) {
    const size_t To = T.find('.', From);
    if ((Part < 3) != (To != std::string::npos)) return false;
    std::string P = T.substr(From, To == std::string::npos ? std::string::npos : To - From);
    if (AllowSpaces) {
      const size_t First = P.find_first_not_of(' ');
      P = First == std::string::npos ? std::string()
                                     : P.substr(First, P.find_last_not_of(' ') - First + 1);
    }
    if (P.empty()) return false;
    unsigned V = 0;
    for (char C : P) {
      if (C < '0' || C > '9') return false;
      V = V * 10 + static_cast<unsigned>(C - '0');
      if (V > 255) return false;
    }
    Out += static_cast<char>(V);
    From = To + 1;
  }
  return true;
}

void CheckText(const std::string& T, const std::string& Zone) {
  TIp6Bytes Got;
  Got.fill(0x5A);
  const bool Ok = TryStrToIp6(T, Got);
  FUZZ_CHECK(StrToIp6(T) == Got);
  if (!Ok) FUZZ_CHECK(IsAllZero(Got));

  // ExpandIP6: empty for an empty text or more than 7 colons; one "::"
  // becomes the zero groups it stands for, eight groups in all.
  const std::string Expanded = ExpandIP6(T);
  const int Colons = CountOfChar(T, ':');
  if (T.empty() || Colons > 7) FUZZ_CHECK(Expanded.empty());
  const size_t D = T.find("::");
  if (!T.empty() && Colons <= 7) {
    if (D != std::string::npos && D == T.rfind("::") && T.find(":::") == std::string::npos) {
      FUZZ_CHECK(CountOfChar(Expanded, ':') == 7);
      FUZZ_CHECK(Expanded.find("::") == std::string::npos);
      FUZZ_CHECK(Expanded.front() != ':' && Expanded.back() != ':');
    }
    if (D == std::string::npos && T.front() != ':' && T.back() != ':') FUZZ_CHECK(Expanded == T);
  }

  // An accepted text's bytes give a text that converts back to them.
  // Ip6ToStr compresses a single zero group at either end too, which
  // makes 8 colons; ExpandIP6 takes no such text, so those are left out.
  if (Ok) {
    const std::string Again = Ip6ToStr(Got);
    if (CountOfChar(Again, ':') <= 7) {
      TIp6Bytes Back;
      FUZZ_CHECK(TryStrToIp6(Again, Back) && Back == Got);
    }
  }

  TIp6Bytes Want{};
  if (ReferenceParse6(T, Want)) {
    FUZZ_CHECK(Ok && Got == Want);
    // A text that ends in "::" is not a literal for IsIP6 (only "::"
    // alone is).
    FUZZ_CHECK(IsIP6(T) == (T == "::" || !EndsWith(T, "::")));
    // A zone suffix keeps it a literal, but has no byte form.
    const std::string Zoned = T + "%" + Zone;
    FUZZ_CHECK(IsIP6(Zoned) == !EndsWith(T, "::"));
    TIp6Bytes ZonedBytes;
    FUZZ_CHECK(!TryStrToIp6(Zoned, ZonedBytes) && IsAllZero(ZonedBytes));
    FUZZ_CHECK(!IsIP(T));
  }

  // IPv4: IPToID always gives 4 bytes; for a text IsIP takes, they are
  // its four parts.
  const std::string Id = IPToID(T);
  FUZZ_CHECK(Id.size() == 4);
  std::string Parts;
  if (IsIP(T)) {
    FUZZ_CHECK(ReferenceParse4(T, true, Parts) && Id == Parts);
    FUZZ_CHECK(!IsIP6(T));
  }
  if (ReferenceParse4(T, false, Parts)) FUZZ_CHECK(IsIP(T) && Id == Parts);
}

void CheckBytes(const TIp6Bytes& B) {
  const std::string T = Ip6ToStr(B);
  FUZZ_CHECK(T == ReferenceFormat6(B));
  FUZZ_CHECK(T.find("::") == T.rfind("::"));
  FUZZ_CHECK(T.find_first_of("ABCDEF") == std::string::npos);
  const int Colons = CountOfChar(T, ':');
  FUZZ_CHECK(Colons >= 2 && Colons <= 8);
  // IsIP6 takes the text unless it ends in "::" or has 8 colons (a
  // single zero group compressed at either end).
  FUZZ_CHECK(IsIP6(T) == (Colons <= 7 && !EndsWith(T, "::")));
  if (Colons > 7) {
    FUZZ_CHECK(ExpandIP6(T).empty());
    return;
  }
  TIp6Bytes Back;
  Back.fill(0x5A);
  FUZZ_CHECK(TryStrToIp6(T, Back));
  FUZZ_CHECK(Back == B);
  FUZZ_CHECK(StrToIp6(T) == B);
  TIp6Bytes Reference{};
  FUZZ_CHECK(ReferenceParse6(T, Reference) && Reference == B);
  const std::string Expanded = ExpandIP6(T);
  FUZZ_CHECK(CountOfChar(Expanded, ':') == 7 && Expanded.find("::") == std::string::npos);
}

void CheckIPv4Bytes(const uint8_t* B) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "%u.%u.%u.%u", B[0], B[1], B[2], B[3]);
  FUZZ_CHECK(IsIP(Text));
  FUZZ_CHECK(!IsIP6(Text));
  FUZZ_CHECK(IPToID(Text) == std::string(reinterpret_cast<const char*>(B), 4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string In(reinterpret_cast<const char*>(Data), Size);
  uint8_t Head[18] = {};
  for (size_t I = 0; I < sizeof Head && I < Size; ++I) Head[I] = Data[I];

  char Zone[8];
  std::snprintf(Zone, sizeof Zone, "%x", static_cast<unsigned>(Head[17]));
  CheckText(In, Zone);

  TIp6Bytes Address{};
  for (size_t I = 0; I < 16; ++I) Address[I] = Head[I];
  CheckBytes(Address);
  for (size_t N = 0; N < 8; ++N)
    if (Head[16] & (1u << N)) Address[2 * N] = Address[2 * N + 1] = 0;
  CheckBytes(Address);
  CheckIPv4Bytes(Head);
  return 0;
}
