// Address splitting, percent-decoding, header unfolding, Base64 and the
// byte-string helpers on the fuzzer's bytes. The whole input is the text;
// the delimiters come from a table of the ones the library uses and from
// the input itself, so that "the delimiter occurs" is common.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "pxnet/codec.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

using namespace pxnet;

namespace {

const char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool Has(const std::string& S, const std::string& Part) {
  return !Part.empty() && S.find(Part) != std::string::npos;
}

// A decoder written apart from the encoder: the round trip must give the
// input back.
std::string DecodeBase64Reference(const std::string& E) {
  std::string Out;
  uint32_t Acc = 0;
  int Bits = 0;
  for (char C : E) {
    if (C == '=') break;
    const char* P = std::char_traits<char>::find(kBase64Alphabet, 64, C);
    FUZZ_CHECK(P != nullptr);
    Acc = (Acc << 6) | static_cast<uint32_t>(P - kBase64Alphabet);
    Bits += 6;
    if (Bits >= 8) {
      Bits -= 8;
      Out += static_cast<char>((Acc >> Bits) & 0xFF);
    }
  }
  return Out;
}

void CheckBase64(const std::string& In) {
  const std::string E = EncodeBase64(In);
  FUZZ_CHECK(E.size() == (In.size() + 2) / 3 * 4);
  const size_t Pad = (3 - In.size() % 3) % 3;
  for (size_t I = 0; I < E.size(); ++I) {
    if (I + Pad >= E.size())
      FUZZ_CHECK(E[I] == '=');
    else
      FUZZ_CHECK(std::char_traits<char>::find(kBase64Alphabet, 64, E[I]) != nullptr);
  }
  FUZZ_CHECK(DecodeBase64Reference(E) == In);
}

void CheckDecodeURL(const std::string& In) {
  FUZZ_CHECK(DecodeURL(In).size() <= In.size());
  if (In.find('%') == std::string::npos) FUZZ_CHECK(DecodeURL(In) == In);
  // Escaping every "%" and some other bytes, in either letter case, must
  // decode back to the input.
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  std::string Escaped;
  for (size_t I = 0; I < In.size(); ++I) {
    const unsigned char B = static_cast<unsigned char>(In[I]);
    if (B == '%' || I % 3 == 0) {
      const char* Digits = I % 2 ? kLower : kUpper;
      Escaped += '%';
      Escaped += Digits[B >> 4];
      Escaped += Digits[B & 15];
    } else {
      Escaped += In[I];
    }
  }
  FUZZ_CHECK(DecodeURL(Escaped) == In);
}

void CheckParseURL(const std::string& In) {
  const TURLParts P = ParseURL(In);
  FUZZ_CHECK(!P.URI.empty() && P.URI[0] == '/');
  FUZZ_CHECK(!P.Path.empty() && P.Path[0] == '/');
  FUZZ_CHECK(!P.Host.empty());
  // The URI is the path and the query, taken unchanged from the end of
  // the address.
  const size_t Taken = P.URI.size() - 1;
  FUZZ_CHECK(In.size() >= Taken && In.compare(In.size() - Taken, Taken, P.URI, 1) == 0);
  if (P.URI.find('?') == std::string::npos)
    FUZZ_CHECK(P.URI == P.Path && P.Para.empty());
  else
    FUZZ_CHECK(P.URI == P.Path + "?" + P.Para);
  // Nothing of the path reaches the authority's parts.
  for (const std::string* Part : {&P.User, &P.Pass, &P.Host, &P.Port})
    FUZZ_CHECK(Part->find('/') == std::string::npos);
  if (!Has(In, "://")) FUZZ_CHECK(P.Prot == "http");
}

void CheckNormalizeHeader(const std::string& In) {
  TStringList Block;
  Block.SetText(In);
  Block.Add("");  // a received block ends with its empty line
  int Index = 0;
  while (Index < Block.Count()) {
    const int Before = Index;
    const std::string First = Block[Index];
    const std::string S = NormalizeHeader(Block, Index);
    FUZZ_CHECK(Index > Before && Index <= Block.Count());
    // The closing empty line never continues a header.
    if (Before < Block.Count() - 1) FUZZ_CHECK(Index <= Block.Count() - 1);
    FUZZ_CHECK(S.empty() || static_cast<unsigned char>(S.back()) > 32);
    size_t End = First.size();
    while (End > 0 && static_cast<unsigned char>(First[End - 1]) <= 32) --End;
    FUZZ_CHECK(S.compare(0, End, First, 0, End) == 0);
  }
}

void CheckSeparate(const std::string& V, const std::string& D) {
  const std::string L = SeparateLeft(V, D);
  const std::string R = SeparateRight(V, D);
  std::string Rest = V;
  const std::string Head = FetchBin(Rest, D);
  std::string TrimmedRest = V;
  const std::string TrimmedHead = Fetch(TrimmedRest, D);
  if (Has(V, D)) {
    FUZZ_CHECK(L + D + R == V);
    FUZZ_CHECK(!Has(L, D));  // the first occurrence splits
    FUZZ_CHECK(Head == L && Rest == R);
    FUZZ_CHECK(TrimmedHead == TrimSP(L) && TrimmedRest == TrimSP(R));
  } else {
    FUZZ_CHECK(L == V && R == V);
    FUZZ_CHECK(Head == V && Rest.empty());
    FUZZ_CHECK(TrimmedHead == TrimSP(V) && TrimmedRest.empty());
  }
}

size_t CountOccurrences(const std::string& V, const std::string& S) {
  size_t N = 0;
  for (size_t P = V.find(S); P != std::string::npos; P = V.find(S, P + S.size())) ++N;
  return N;
}

void CheckReplace(const std::string& V, const std::string& S) {
  FUZZ_CHECK(ReplaceString(V, S, S) == V);
  if (S.empty()) return;
  const size_t N = V.empty() ? 0 : CountOccurrences(V, S);
  for (const std::string& R : {std::string(), std::string("XY"), S + S}) {
    const std::string Out = ReplaceString(V, S, R);
    FUZZ_CHECK(Out.size() == V.size() - N * S.size() + N * R.size());
  }
}

void CheckTrimSP(const std::string& In) {
  const std::string T = TrimSP(In);
  FUZZ_CHECK(T.empty() || (T.front() != ' ' && T.back() != ' '));
  size_t Lead = 0;
  while (Lead < In.size() && In[Lead] == ' ') ++Lead;
  if (T.empty()) {
    FUZZ_CHECK(Lead == In.size());
  } else {
    FUZZ_CHECK(In.compare(Lead, T.size(), T) == 0);
    FUZZ_CHECK(In.find_first_not_of(' ', Lead + T.size()) == std::string::npos);
  }
}

void CheckPosCRLF(const std::string& In) {
  std::string Term;
  const int P = PosCRLF(In, Term);
  if (P < 0) {
    FUZZ_CHECK(P == -1 && Term.empty() && In.find_first_of("\r\n") == std::string::npos);
    return;
  }
  const size_t U = static_cast<size_t>(P);
  FUZZ_CHECK(In.find_first_of("\r\n") == U);
  const char Partner = In[U] == '\r' ? '\n' : '\r';
  const bool Pair = U + 1 < In.size() && In[U + 1] == Partner;
  FUZZ_CHECK(Term == In.substr(U, Pair ? 2 : 1));
}

int DigitValue(char C, int Base) {
  int V = -1;
  if (C >= '0' && C <= '9') V = C - '0';
  if (C >= 'a' && C <= 'f') V = C - 'a' + 10;
  if (C >= 'A' && C <= 'F') V = C - 'A' + 10;
  return V < Base ? V : -1;
}

// Whole-text number parsing, written apart from the library's: optional
// sign (decimal only), digits only, within the 32-bit signed range.
bool ReferenceParse(const std::string& S, int Base, int32_t& Out) {
  size_t I = 0;
  bool Negative = false;
  if (Base == 10 && I < S.size() && (S[I] == '+' || S[I] == '-')) Negative = S[I++] == '-';
  if (I == S.size()) return false;
  for (size_t J = I; J < S.size(); ++J)
    if (DigitValue(S[J], Base) < 0) return false;
  while (I + 1 < S.size() && S[I] == '0') ++I;  // leading zeros
  if (S.size() - I > (Base == 10 ? 10u : 8u)) return false;
  int64_t V = 0;
  for (; I < S.size(); ++I) V = V * Base + DigitValue(S[I], Base);
  if (Negative) V = -V;
  if (V > INT32_MAX || V < INT32_MIN) return false;
  Out = static_cast<int32_t>(V);
  return true;
}

void CheckNumbers(const std::string& In) {
  for (const std::string& S : {In, Trim(In)}) {
    int32_t Got = 7, Want = 7;
    const bool Ok = StrToIntStrict(S, Got);
    FUZZ_CHECK(Ok == ReferenceParse(S, 10, Want));
    if (Ok) FUZZ_CHECK(Got == Want && StrToIntDef(S, 12345) == Got);
    Got = 7;
    const bool HexOk = HexToIntStrict(S, Got);
    FUZZ_CHECK(HexOk == ReferenceParse(S, 16, Want));
    if (HexOk) FUZZ_CHECK(Got == Want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string In(reinterpret_cast<const char*>(Data), Size);

  CheckParseURL(In);
  CheckDecodeURL(In);
  CheckBase64(In);
  CheckNormalizeHeader(In);
  CheckTrimSP(In);
  CheckPosCRLF(In);
  CheckNumbers(In);

  std::vector<std::string> Delimiters = {"://", "@", ":", "/", "?", "=", ";", " ", "\r\n", "]", ""};
  // A piece of the input itself, which therefore occurs in it.
  if (!In.empty()) Delimiters.push_back(In.substr(In.size() / 2, 1 + In.size() % 3));
  for (const std::string& D : Delimiters) {
    CheckSeparate(In, D);
    CheckReplace(In, D);
  }
  return 0;
}
