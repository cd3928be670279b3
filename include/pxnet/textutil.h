// Byte-string helpers, the string list, the memory stream and the
// millisecond tick shared by every pxnet module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pxnet/export.h"

namespace pxnet {

// "Space" here means byte 32 only; TAB and other control bytes stay.
PXNET_API std::string TrimSPLeft(const std::string& S);
PXNET_API std::string TrimSPRight(const std::string& S);
PXNET_API std::string TrimSP(const std::string& S);
// Removes every byte of value 32 or less from both ends.
PXNET_API std::string Trim(const std::string& S);
PXNET_API std::string UpperCase(const std::string& S);
PXNET_API std::string LowerCase(const std::string& S);
// ASCII letter case only; other bytes compare as they are.
inline char AsciiUpper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }
PXNET_API bool SameTextNoCase(std::string_view A, std::string_view B);
PXNET_API bool StartsWithNoCase(std::string_view Value, std::string_view Prefix);
PXNET_API bool ContainsNoCase(std::string_view Value, std::string_view Part);

PXNET_API std::string SeparateLeft(const std::string& Value, const std::string& Delimiter);
PXNET_API std::string SeparateRight(const std::string& Value, const std::string& Delimiter);
// Returns the text before the first Delimiter and leaves the rest in Value.
PXNET_API std::string FetchBin(std::string& Value, const std::string& Delimiter);
// As FetchBin, with both parts passed through TrimSP.
PXNET_API std::string Fetch(std::string& Value, const std::string& Delimiter);

PXNET_API std::string ReplaceString(const std::string& Value, const std::string& Search,
                                    const std::string& Replace);
PXNET_API int CountOfChar(const std::string& Value, char Chr);
// True when a protocol field would break out of its line (CR, LF or NUL).
PXNET_API bool HasLineBreakingByte(std::string_view Value);
// True when a request-line field holds a space, a control byte (below 32,
// CR, LF and NUL among them) or DEL, any of which would split the line.
PXNET_API bool HasSpaceOrControlByte(std::string_view Value);
// 0-based position of the first CR or LF, or -1. Terminator receives
// CR LF or LF CR when the following byte completes such a pair.
PXNET_API int PosCRLF(const std::string& Value, std::string& Terminator);

// Strict decimal / hexadecimal parsing of a whole text into a 32-bit
// signed number; false when the text is empty, malformed or out of range.
PXNET_API bool StrToIntStrict(const std::string& S, int32_t& Out);
PXNET_API bool HexToIntStrict(const std::string& S, int32_t& Out);
PXNET_API int32_t StrToIntDef(const std::string& S, int32_t Default);
// Value of one hexadecimal digit, or -1.
PXNET_API int HexDigitValue(char C);

PXNET_API uint32_t GetTick();
PXNET_API uint32_t TickDelta(uint32_t TickOld, uint32_t TickNew);

PXNET_API std::string CodeInt(uint16_t Value);
PXNET_API uint16_t DecodeInt(const std::string& Value, int Index);  // Index counts from 1
PXNET_API std::string CodeLongInt(int32_t Value);
PXNET_API int32_t DecodeLongInt(const std::string& Value, int Index);  // Index counts from 1
PXNET_API uint32_t SwapBytes(uint32_t Value);

PXNET_API const void* IncPoint(const void* P, int Value);

// An ordered list of byte strings counted from 0.
class TMemoryStream;
class PXNET_API TStringList {
 public:
  int Count() const { return static_cast<int>(FLines.size()); }
  void Add(const std::string& S) { FLines.push_back(S); }
  void Add(std::string&& S) { FLines.push_back(std::move(S)); }
  void Insert(int Index, const std::string& S);
  void Delete(int Index);
  void Clear() { FLines.clear(); }
  void Reserve(int Count) { FLines.reserve(static_cast<size_t>(Count)); }
  const std::string& operator[](int Index) const { return FLines.at(static_cast<size_t>(Index)); }
  std::string& operator[](int Index) { return FLines.at(static_cast<size_t>(Index)); }
  const std::string& Strings(int Index) const { return (*this)[Index]; }
  // Every line followed by CR LF, joined.
  std::string Text() const;
  // Sets name=value on the first line whose name matches regardless of
  // letter case, or appends it.
  void SetValue(const std::string& Name, const std::string& Value);
  std::string Value(const std::string& Name) const;
  int IndexOfName(const std::string& Name) const;
  // Replaces all lines with the bytes from the stream's position to its
  // end, split at CR LF, a lone CR or a lone LF.
  void LoadFromStream(TMemoryStream& Stream);
  void SetText(const std::string& Text);
  const std::vector<std::string>& Lines() const { return FLines; }

 private:
  std::vector<std::string> FLines;
};

// A growable contiguous byte buffer with a size and a read/write position.
// Large buffers live in their own anonymous mapping and grow in place when
// the kernel allows it, without copying.
class PXNET_API TMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream();
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Size() const { return FSize; }
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t Pos);
  void SetSize(int64_t NewSize);
  int64_t Seek(int64_t Offset);  // from the beginning
  int64_t Write(const void* Buffer, int64_t Count);
  int64_t Read(void* Buffer, int64_t Count);
  void Clear();
  char* Memory() { return FMemory; }
  const char* Memory() const { return FMemory; }
  // Makes room for at least Capacity bytes without changing the size.
  void Reserve(int64_t Capacity);
  int64_t Capacity() const { return FCapacity; }
  // Room for Count more bytes at the position; returns where to write.
  // CommitWrite then advances position (and size) by what was written.
  char* PrepareWrite(int64_t Count);
  void CommitWrite(int64_t Count);
  std::string DataString() const { return std::string(FMemory ? FMemory : "", static_cast<size_t>(FSize)); }
  // Counts the changes of the content (writes, SetSize, Clear; not
  // writes through Memory()): whoever filled the stream can tell whether
  // anyone has written to it since.
  uint64_t Changes() const { return FChanges; }
  // Exchanges the contents of the two streams without copying; both count
  // it as a change.
  void Swap(TMemoryStream& Other) noexcept;

 private:
  void Grow(int64_t Needed);
  void Release();
  // Faults in the mapping's pages up to End ahead of a write.
  void PrefaultThrough(int64_t End);
  char* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FPosition = 0;
  int64_t FCapacity = 0;
  bool FMapped = false;
  int64_t FPrefaulted = 0;  // bytes from the start of the mapping
  uint64_t FChanges = 0;
};

PXNET_API std::string ReadStrFromStream(TMemoryStream& Stream, int64_t Len);
PXNET_API void WriteStrToStream(TMemoryStream& Stream, const std::string& Value);

}  // namespace pxnet
