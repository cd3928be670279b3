// The header block's rules: unfolding continuation lines, and what a
// header line says about the framing, the type and the connection.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "pxnet/http_reply_grammar.h"
#include "pxnet/textutil.h"
#include "trimmed_view.h"

namespace pxnet {

namespace {

// Index is just past S, the line taken from Value.
std::string JoinContinuations(std::string S, const TStringList& Value, int& Index) {
  if (!S.empty()) {
    // The last line is never a continuation: in a header block it is the
    // empty line that closed the block.
    while (Index < Value.Count() - 1) {
      const std::string& T = Value[Index];
      if (T.empty()) break;
      // A TAB counts as a space, so it opens a continuation line too.
      const char First = T[0] == '\t' ? ' ' : T[0];
      if (First != ' ' && First != '"' && First != ':' && First != '=') break;
      // Trimmed, with its inner TABs as spaces.
      S += ' ';
      const size_t Joined = S.size();
      S.append(TrimmedView(T));
      std::replace(S.begin() + static_cast<std::ptrdiff_t>(Joined), S.end(), '\t', ' ');
      ++Index;
    }
  }
  size_t End = S.size();
  while (End > 0 && static_cast<unsigned char>(S[End - 1]) <= 32) --End;
  S.resize(End);
  return S;
}

// A whole decimal number that fits 64 bits, with an optional sign.
bool ParseLength(const std::string& S, int64_t& Value) {
  if (S.empty()) return false;
  size_t i = S[0] == '-' || S[0] == '+' ? 1 : 0;
  if (i == S.size()) return false;
  uint64_t V = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    if (V > (uint64_t{INT64_MAX} - static_cast<uint64_t>(S[i] - '0')) / 10) return false;
    V = V * 10 + static_cast<uint64_t>(S[i] - '0');
  }
  Value = S[0] == '-' ? -static_cast<int64_t>(V) : static_cast<int64_t>(V);
  return true;
}

// Without the optional white space (spaces and TABs) around it.
std::string_view TrimOws(std::string_view V) {
  const auto Ows = [](char C) { return C == ' ' || C == '\t'; };
  while (!V.empty() && Ows(V.front())) V.remove_prefix(1);
  while (!V.empty() && Ows(V.back())) V.remove_suffix(1);
  return V;
}

// The field value of a header line: what follows the colon.
std::string_view FieldValue(std::string_view Line) {
  const size_t Colon = Line.find(':');
  return Colon == std::string_view::npos ? std::string_view() : TrimOws(Line.substr(Colon + 1));
}

// Each coding of a Transfer-Encoding list: chunked may come once, as the
// last; identity changes nothing; any other coding is not read here.
void InterpretTransferCodings(std::string_view List, TReplyFraming& Framing) {
  while (!List.empty()) {
    const size_t Comma = List.find(',');
    const std::string_view Coding = TrimOws(List.substr(0, Comma));
    List = Comma == std::string_view::npos ? std::string_view() : List.substr(Comma + 1);
    if (Coding.empty() || SameTextNoCase(Coding, "identity")) continue;
    const bool Chunked = SameTextNoCase(Coding, "chunked");
    // Chunked twice, a coding after it, or a coding without it last.
    if (!Chunked || Framing.TransferEncoding == TE_CHUNKED) Framing.TransferCodingRefused = true;
    if (Chunked) Framing.TransferEncoding = TE_CHUNKED;
  }
}

}  // namespace

std::string NormalizeHeader(const TStringList& Value, int& Index) {
  const std::string& First = Value[Index++];
  return JoinContinuations(First, Value, Index);
}

std::string TakeNormalizedHeader(TStringList& Value, int& Index) {
  std::string& First = Value[Index++];
  return JoinContinuations(std::move(First), Value, Index);
}

void InterpretHeaderLine(const std::string& Line, bool UsingProxy, TReplyFraming& Framing) {
  // Most lines name none of the fields below; the first letter tells.
  const char First = Line.empty() ? '\0' : AsciiUpper(Line[0]);
  if (First != 'C' && First != 'T' && First != 'P') return;
  if (StartsWithNoCase(Line, "CONTENT-LENGTH:")) {
    int64_t Size = -1;
    const bool Number = ParseLength(std::string(FieldValue(Line)), Size);
    Framing.Size = Number ? Size : -1;
    Framing.LengthUnusable = !Number || Size < 0;
    if (Number && Size != -1 && Framing.TransferEncoding == TE_UNKNOWN)
      Framing.TransferEncoding = TE_IDENTITY;
  } else if (StartsWithNoCase(Line, "CONTENT-TYPE:")) {
    Framing.MimeType = std::string(FieldValue(Line));
  } else if (StartsWithNoCase(Line, "TRANSFER-ENCODING:")) {
    // Chunked wins over a length, whatever came before or after it.
    InterpretTransferCodings(FieldValue(Line), Framing);
  }
  const char* ConnectionHeader = UsingProxy ? "PROXY-CONNECTION:" : "CONNECTION:";
  if (!StartsWithNoCase(Line, ConnectionHeader)) return;
  if (ContainsNoCase(Line, "CLOSE")) Framing.ToClose = true;
  if (ContainsNoCase(Line, "KEEP-ALIVE")) Framing.KeepAlive = true;
}

}  // namespace pxnet
