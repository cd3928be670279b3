#include "peer_text.h"

namespace pxfetch {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence of two or more bytes that
// starts at text[at] and is no C1 control; 0 when there is none (RFC 3629:
// no overlong forms, no surrogates, nothing past U+10FFFF).
size_t PrintableSequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  const unsigned char second = byte(1);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    low = lead == 0xC2 ? 0xA0 : 0x80;  // C2 80 to C2 9F are the C1 controls
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (second < low || second > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

}  // namespace

std::string EscapeControlBytes(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b == '\\') {
      shown += "\\\\";
      ++at;
    } else if (b >= 0x20 && b < 0x7F) {
      shown += static_cast<char>(b);
      ++at;
    } else if (const size_t length = PrintableSequenceLength(text, at); length > 0) {
      shown.append(text.substr(at, length));
      at += length;
    } else {
      shown += "\\x";
      shown += kHex[b >> 4];
      shown += kHex[b & 0x0F];
      ++at;
    }
  }
  return shown;
}

}  // namespace pxfetch
