// Byte-string helpers, strict number parsing, the millisecond tick and
// big-endian integer coding.
#include "pxnet/textutil.h"

#include <limits>

#include "pxnet/osutil.h"

namespace pxnet {

namespace {

// The cast keeps bytes from 0x80 up out of the test where char is signed; as negative numbers they
// would be trimmed too.
bool IsCtlOrSpace(char C) { return static_cast<unsigned char>(C) <= 32; }

// First and Last never cross, so a text made only of dropped bytes gives an empty string.
std::string TrimBy(const std::string& S, bool Left, bool Right, bool (*Drop)(char)) {
  size_t First = 0;
  size_t Last = S.size();
  if (Left)
    while (First < Last && Drop(S[First])) ++First;
  if (Right)
    while (Last > First && Drop(S[Last - 1])) --Last;
  return S.substr(First, Last - First);
}

bool IsSpace32(char C) { return C == ' '; }

// Position of Delimiter in Value; an empty delimiter never occurs.
size_t FindDelimiter(const std::string& Value, const std::string& Delimiter) {
  // find() would report an empty delimiter at 0, and a caller fetching parts until the text is
  // empty would never finish.
  if (Delimiter.empty()) return std::string::npos;
  return Value.find(Delimiter);
}

}  // namespace

std::string TrimSPLeft(const std::string& S) { return TrimBy(S, true, false, IsSpace32); }
std::string TrimSPRight(const std::string& S) { return TrimBy(S, false, true, IsSpace32); }
std::string TrimSP(const std::string& S) { return TrimBy(S, true, true, IsSpace32); }
std::string Trim(const std::string& S) { return TrimBy(S, true, true, IsCtlOrSpace); }

bool HasLineBreakingByte(std::string_view Value) {
  // The length is given because a view built from the bare literal would stop at the NUL and miss
  // it.
  return Value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool HasSpaceOrControlByte(std::string_view Value) {
  for (const char C : Value) {
    const auto B = static_cast<unsigned char>(C);
    if (B <= 32 || B == 127) return true;
  }
  return false;
}

std::string UpperCase(const std::string& S) {
  std::string R = S;
  for (char& C : R) C = AsciiUpper(C);
  return R;
}

std::string LowerCase(const std::string& S) {
  std::string R = S;
  for (char& C : R)
    if (C >= 'A' && C <= 'Z') C = static_cast<char>(C - 'A' + 'a');
  return R;
}

bool SameTextNoCase(std::string_view A, std::string_view B) {
  // With equal sizes, the prefix test covers the whole text.
  return A.size() == B.size() && StartsWithNoCase(A, B);
}

// Keyword tests on received lines compare in place instead of making
// upper-cased copies of every line.
bool StartsWithNoCase(std::string_view Value, std::string_view Prefix) {
  if (Value.size() < Prefix.size()) return false;
  for (size_t i = 0; i < Prefix.size(); ++i)
    if (AsciiUpper(Value[i]) != AsciiUpper(Prefix[i])) return false;
  return true;
}

bool ContainsNoCase(std::string_view Value, std::string_view Part) {
  // Must come before Part[0] is read.
  if (Part.empty()) return true;
  const char First = AsciiUpper(Part[0]);
  // The sizes are added rather than subtracted, since Value.size() - Part.size() would wrap to a
  // huge number when Part is longer.
  for (size_t i = 0; i + Part.size() <= Value.size(); ++i)
    if (AsciiUpper(Value[i]) == First && StartsWithNoCase(Value.substr(i), Part)) return true;
  return false;
}

std::string SeparateLeft(const std::string& Value, const std::string& Delimiter) {
  const size_t P = FindDelimiter(Value, Delimiter);
  return P == std::string::npos ? Value : Value.substr(0, P);
}

// Without the delimiter this returns the whole Value, just as SeparateLeft does, so the result
// alone does not show whether it was found.
std::string SeparateRight(const std::string& Value, const std::string& Delimiter) {
  const size_t P = FindDelimiter(Value, Delimiter);
  return P == std::string::npos ? Value : Value.substr(P + Delimiter.size());
}

// Cuts the first part off Value: "a,b" returns "a" and leaves "b". Without a delimiter everything
// is returned and Value becomes empty, which ends a loop over the parts.
std::string FetchBin(std::string& Value, const std::string& Delimiter) {
  const size_t P = FindDelimiter(Value, Delimiter);
  if (P == std::string::npos) {
    std::string Result;
    Result.swap(Value);
    return Result;
  }
  std::string Result = Value.substr(0, P);
  Value.erase(0, P + Delimiter.size());
  return Result;
}

// Spaces are trimmed from the part and from what remains, but tabs and other control bytes stay.
std::string Fetch(std::string& Value, const std::string& Delimiter) {
  std::string Result = TrimSP(FetchBin(Value, Delimiter));
  Value = TrimSP(Value);
  return Result;
}

std::string ReplaceString(const std::string& Value, const std::string& Search,
                          const std::string& Replace) {
  if (Value.empty() || Search.empty()) return Value;
  std::string Result;
  Result.reserve(Value.size());
  size_t From = 0;
  for (size_t P = Value.find(Search); P != std::string::npos; P = Value.find(Search, From)) {
    Result.append(Value, From, P - From);
    Result += Replace;
    // The search goes on behind the match in the original text, so a Replace that contains Search
    // is not replaced again.
    From = P + Search.size();
  }
  Result.append(Value, From, std::string::npos);
  return Result;
}

int CountOfChar(const std::string& Value, char Chr) {
  int N = 0;
  for (char C : Value)
    if (C == Chr) ++N;
  return N;
}

// Returns the 0-based place of the first line end, or -1. Only two different bytes form a pair:
// "ab\r\nc" gives 2 with CR LF, while in "\n\n" the first LF stands alone. A CR as the last byte
// is reported alone, as its partner cannot be seen yet.
int PosCRLF(const std::string& Value, std::string& Terminator) {
  const size_t P = Value.find_first_of("\r\n");
  if (P == std::string::npos) {
    Terminator.clear();
    return -1;
  }
  Terminator.assign(1, Value[P]);
  if (P + 1 < Value.size()) {
    const char Next = Value[P + 1];
    if ((Value[P] == '\r' && Next == '\n') || (Value[P] == '\n' && Next == '\r'))
      Terminator += Next;
  }
  return static_cast<int>(P);
}

// Takes an optional sign and then digits only; spaces, an empty text or a lone sign fail. Out is
// written only on success.
bool StrToIntStrict(const std::string& S, int32_t& Out) {
  size_t I = 0;
  bool Negative = false;
  if (I < S.size() && (S[I] == '+' || S[I] == '-')) {
    Negative = S[I] == '-';
    ++I;
  }
  if (I == S.size()) return false;
  // The magnitude limit is one larger for negative numbers (INT32_MIN).
  const int64_t Limit = Negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                 : std::numeric_limits<int32_t>::max();
  int64_t V = 0;
  for (; I < S.size(); ++I) {
    if (S[I] < '0' || S[I] > '9') return false;
    V = V * 10 + (S[I] - '0');
    // Testing after each digit keeps V far inside 64 bits, however long the text is.
    if (V > Limit) return false;
  }
  Out = static_cast<int32_t>(Negative ? -V : V);
  return true;
}

// Accepts no sign or prefix, and at most 7FFFFFFF. Out stays as it was on failure.
bool HexToIntStrict(const std::string& S, int32_t& Out) {
  if (S.empty()) return false;
  int64_t V = 0;
  for (char C : S) {
    const int D = HexDigitValue(C);
    if (D < 0) return false;
    V = V * 16 + D;
    // A wrap to a negative number would hand callers a bogus length.
    if (V > std::numeric_limits<int32_t>::max()) return false;
  }
  Out = static_cast<int32_t>(V);
  return true;
}

int32_t StrToIntDef(const std::string& S, int32_t Default) {
  int32_t V;
  return StrToIntStrict(S, V) ? V : Default;
}

// The low 32 bits of the monotonic clock's milliseconds.
uint32_t GetTick() { return static_cast<uint32_t>(MonotonicMs()); }

// Gives the distance between two ticks across a wrap of the counter: from 0xFFFFFFF0 to 0x10 is
// 32. If TickNew is smaller without a wrap, the backward distance is returned.
uint32_t TickDelta(uint32_t TickOld, uint32_t TickNew) {
  if (TickNew == TickOld) return 0;
  if (TickNew > TickOld) return TickNew - TickOld;
  const uint32_t TopBit = 0x80000000u;
  if ((TickOld & TopBit) != 0 && (TickNew & TopBit) == 0)
    return TickNew - TickOld;  // the counter wrapped: forward distance mod 2^32
  return TickOld - TickNew;
}

// High byte first: 258 becomes the bytes 1 and 2.
std::string CodeInt(uint16_t Value) {
  std::string R(2, '\0');
  R[0] = static_cast<char>(Value >> 8);
  R[1] = static_cast<char>(Value & 0xFF);
  return R;
}

// Index counts from 1. If two bytes do not fit from there the result is 0, which a stored zero
// gives as well.
uint16_t DecodeInt(const std::string& Value, int Index) {
  if (Index < 1 || static_cast<size_t>(Index) + 1 > Value.size()) return 0;
  const auto* P = reinterpret_cast<const unsigned char*>(Value.data()) + (Index - 1);
  return static_cast<uint16_t>((P[0] << 8) | P[1]);
}

std::string CodeLongInt(int32_t Value) {
  // Shifting the unsigned form gives negative numbers their two's complement bytes: -2 becomes FF
  // FF FF FE.
  const uint32_t U = static_cast<uint32_t>(Value);
  std::string R(4, '\0');
  for (int I = 0; I < 4; ++I) R[I] = static_cast<char>(U >> (24 - 8 * I));
  return R;
}

int32_t DecodeLongInt(const std::string& Value, int Index) {
  // Four bytes must fit from the 1-based Index: with five bytes, Index 2 is the last that works.
  if (Index < 1 || static_cast<size_t>(Index) + 3 > Value.size()) return 0;
  const auto* P = reinterpret_cast<const unsigned char*>(Value.data()) + (Index - 1);
  const uint32_t U = (uint32_t{P[0]} << 24) | (uint32_t{P[1]} << 16) | (uint32_t{P[2]} << 8) | P[3];
  return static_cast<int32_t>(U);
}

uint32_t SwapBytes(uint32_t Value) { return __builtin_bswap32(Value); }

// Value counts bytes, hence the cast to char; a negative one moves back.
const void* IncPoint(const void* P, int Value) { return static_cast<const char*>(P) + Value; }

// Callers test for a result below zero, since 0 is a valid digit.
int HexDigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

}  // namespace pxnet
