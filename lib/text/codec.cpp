// Base64 encoding and decoding, and percent-decoding.
#include "pxnet/codec.h"

#include <cstdint>
#include <cstring>

#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// The RFC 4648 alphabet with the pad symbol as index 64.
const char kBase64Table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

}  // namespace

std::string Encode3to4(const std::string& Value, const std::string& Table) {
  std::string Result;
  Result.reserve((Value.size() + 2) / 3 * 4);
  auto Put = [&](unsigned Index) {
    // A table too short for an index writes nothing for it.
    if (Index < Table.size()) Result += Table[Index];
  };
  const size_t Len = Value.size();
  for (size_t I = 0; I < Len; I += 3) {
    const size_t Left = Len - I;
    const unsigned B0 = static_cast<unsigned char>(Value[I]);
    const unsigned B1 = Left > 1 ? static_cast<unsigned char>(Value[I + 1]) : 0;
    const unsigned B2 = Left > 2 ? static_cast<unsigned char>(Value[I + 2]) : 0;
    Put(B0 >> 2);
    Put(((B0 & 0x03) << 4) | (B1 >> 4));
    Put(Left > 1 ? ((B1 & 0x0F) << 2) | (B2 >> 6) : 64);
    Put(Left > 2 ? (B2 & 0x3F) : 64);
  }
  return Result;
}

std::string EncodeBase64(const std::string& Value) {
  return Encode3to4(Value, std::string(kBase64Table, sizeof(kBase64Table) - 1));
}

bool DecodeBase64(const std::string& Value, std::string& Bytes) {
  Bytes.clear();
  std::string Result;
  uint32_t Bits = 0;
  int Count = 0;
  for (const char C : Value) {
    if (C == '=') break;
    const char* At = C == '\0' ? nullptr : std::strchr(kBase64Table, C);
    if (At == nullptr) return false;
    Bits = (Bits << 6) | static_cast<uint32_t>(At - kBase64Table);
    Count += 6;
    if (Count >= 8) {
      Count -= 8;
      Result += static_cast<char>((Bits >> Count) & 0xFF);
    }
  }
  // Missing or surplus padding, bits left over and text after the padding
  // all encode back to another text.
  if (EncodeBase64(Result) != Value) return false;
  Bytes = std::move(Result);
  return true;
}

std::string DecodeTriplet(const std::string& Value, char Delimiter) {
  std::string Result;
  Result.reserve(Value.size());
  const size_t Len = Value.size();
  size_t I = 0;
  while (I < Len) {
    const char C = Value[I];
    if (C != Delimiter) {
      Result += C;
      ++I;
      continue;
    }
    if (Len - I - 1 < 2) break;  // an incomplete escape at the end is dropped
    const char A = Value[I + 1];
    const char B = Value[I + 2];
    if (A == '\r' || A == '\n') {
      // Soft line break: the delimiter, the line end and its partner vanish.
      const char Partner = A == '\r' ? '\n' : '\r';
      I += (B == Partner) ? 3 : 2;
      continue;
    }
    const int Hi = HexDigitValue(A);
    const int Lo = HexDigitValue(B);
    if (Hi < 0 || Lo < 0) {
      Result += C;
      ++I;
      continue;
    }
    Result += static_cast<char>((Hi << 4) | Lo);
    I += 3;
  }
  return Result;
}

std::string DecodeURL(const std::string& Value) { return DecodeTriplet(Value, '%'); }

namespace {

bool IsUnreserved(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '-' ||
         C == '.' || C == '_' || C == '~';
}

// Every byte that Keep does not keep as %XX; a space as "+" when Plus.
std::string PercentEncode(const std::string& Value, bool (*Keep)(unsigned char), bool Plus) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string Result;
  Result.reserve(Value.size());
  for (const char Ch : Value) {
    const auto C = static_cast<unsigned char>(Ch);
    if (Keep(C)) {
      Result += Ch;
    } else if (Plus && C == ' ') {
      Result += '+';
    } else {
      Result += '%';
      Result += kHex[C >> 4];
      Result += kHex[C & 15];
    }
  }
  return Result;
}

}  // namespace

std::string EncodeURLComponent(const std::string& Value) {
  return PercentEncode(Value, IsUnreserved, false);
}

std::string EncodeFormValue(const std::string& Value) { return PercentEncode(Value, IsUnreserved, true); }

std::string EncodeForm(const std::vector<std::pair<std::string, std::string>>& Fields) {
  std::string Result;
  for (const auto& [Name, Value] : Fields) {
    if (!Result.empty()) Result += '&';
    Result += EncodeFormValue(Name) + '=' + EncodeFormValue(Value);
  }
  return Result;
}

}  // namespace pxnet
