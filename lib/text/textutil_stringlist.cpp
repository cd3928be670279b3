// TStringList: ordered byte-string lines with name=value access.
#include <stdexcept>

#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Splits at CR LF, a lone CR or a lone LF. A final line end adds no empty
// line; a last line without one is still a line.
std::vector<std::string> SplitLines(const char* Data, size_t Len) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  size_t I = 0;
  while (I < Len) {
    const char C = Data[I];
    if (C != '\r' && C != '\n') {
      ++I;
      continue;
    }
    Lines.emplace_back(Data + Start, I - Start);
    ++I;
    // CR LF counts as one line end, so "a\r\n\r\nb" gives "a", an empty line and "b".
    if (C == '\r' && I < Len && Data[I] == '\n') ++I;
    Start = I;
  }
  if (Start < Len) Lines.emplace_back(Data + Start, Len - Start);
  return Lines;
}

}  // namespace

void TStringList::Insert(int Index, const std::string& S) {
  // Index equal to Count() is allowed and appends; Delete refuses it, as no line stands there.
  if (Index < 0 || Index > Count()) throw std::out_of_range("TStringList::Insert: index out of range");
  FLines.insert(FLines.begin() + Index, S);
}

void TStringList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("TStringList::Delete: index out of range");
  FLines.erase(FLines.begin() + Index);
}

std::string TStringList::Text() const {
  size_t Size = 0;
  // The 2 is for the CR LF that ends each line, the last one included, so R never has to grow
  // while it is filled.
  for (const std::string& L : FLines) Size += L.size() + 2;
  std::string R;
  R.reserve(Size);
  for (const std::string& L : FLines) {
    R += L;
    R += "\r\n";
  }
  return R;
}

int TStringList::IndexOfName(const std::string& Name) const {
  for (int I = 0; I < Count(); ++I) {
    const std::string& L = FLines[static_cast<size_t>(I)];
    const size_t Eq = L.find('=');
    // Lines without '=' are passed over, and of several lines with the same name the first wins.
    if (Eq != std::string::npos && SameTextNoCase(L.substr(0, Eq), Name)) return I;
  }
  return -1;
}

std::string TStringList::Value(const std::string& Name) const {
  const int I = IndexOfName(Name);
  if (I < 0) return std::string();
  const std::string& L = FLines[static_cast<size_t>(I)];
  // IndexOfName returns only lines holding '=', so find succeeds here. The split is at the first
  // one: "a=b=c" gives "b=c" for "a".
  return L.substr(L.find('=') + 1);
}

void TStringList::SetValue(const std::string& Name, const std::string& Value) {
  const int I = IndexOfName(Name);
  // Replacing rewrites the whole line, so the name takes the caller's spelling; later duplicates
  // stay as they are.
  if (I < 0)
    Add(Name + "=" + Value);
  else
    FLines[static_cast<size_t>(I)] = Name + "=" + Value;
}

void TStringList::LoadFromStream(TMemoryStream& Stream) {
  const int64_t Start = Stream.Position();
  const int64_t Len = Stream.Size() - Start;
  if (Len <= 0) {
    FLines.clear();
    return;
  }
  // Splits straight from the stream's buffer without a copy, then moves the position to the end,
  // as reading the rest would.
  FLines = SplitLines(Stream.Memory() + Start, static_cast<size_t>(Len));
  Stream.SetPosition(Stream.Size());
}

void TStringList::SetText(const std::string& Text) { FLines = SplitLines(Text.data(), Text.size()); }

}  // namespace pxnet
