/*
 * Turns one address holding bracket and brace patterns into the list of addresses it stands for,
 * and puts the chosen values into output names. Pieces cuts the address into fixed text and
 * patterns, each a list of values with at least one entry, and RangeValues works out the list for
 * a bracket. ExpandAddressGlob then walks the combinations and records the values behind each
 * address, which FillOutputName takes by number. Malformed input surfaces as a UsageError carrying
 * a position in the address, before a list is returned.
 */
#include "url_glob.h"

#include <cctype>
#include <charconv>

#include "pxfetch_options.h"

namespace pxfetch {

namespace {

// One piece of an address: fixed text, or a pattern's values.
struct Piece {
  std::vector<std::string> values;  // one value: fixed text
  bool pattern = false;
};

// At is a zero-based index; the message counts from 1, so index 3 reads as position 4.
UsageError Malformed(const std::string& address, size_t at, const std::string& why) {
  return UsageError("bad address pattern at position " + std::to_string(at + 1) + " of '" +
                    address + "': " + why);
}

// The whole text has to be one non-negative decimal number. from_chars takes no leading space or
// plus sign and reports a number too large for long long, and the end check turns away trailing
// text such as "5x".
bool ParseNumber(const std::string& text, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// How many values a range from First to Last in steps of Step has, or 0
// when it has none that ends: a step of 0, a range that runs backwards,
// or a step past its end (a one-value range takes only step 1). Counted
// without overflow however large the numbers.
unsigned long long RangeCount(long long first, long long last, long long step) {
  if (step < 1 || first > last) return 0;
  const auto span = static_cast<unsigned long long>(last) - static_cast<unsigned long long>(first);
  const auto stride = static_cast<unsigned long long>(step);
  // With a span of 0 only step 1 passes; otherwise the step may equal the span but not exceed it:
  // 1-5 takes a step of 4 (1 and 5), not 5.
  if (span == 0 ? stride != 1 : stride > span) return 0;
  // The division rounds down, so an end the step misses is left out: 1-10 in steps of 4 has 9 / 4
  // + 1 = 3 values, 1, 5 and 9.
  return span / stride + 1;
}

// [a-z] or [1-10], [01-10] (as wide as its first number), with :STEP.
std::vector<std::string> RangeValues(const std::string& address, size_t at, const std::string& body) {
  std::string range = body;
  long long step = 1;
  if (const size_t colon = body.find(':'); colon != std::string::npos) {
    range = body.substr(0, colon);
    if (!ParseNumber(body.substr(colon + 1), step) || step < 1)
      throw Malformed(address, at, "bad step");
  }
  const size_t dash = range.find('-');
  if (dash == std::string::npos) throw Malformed(address, at, "a range needs a '-'");
  const std::string first = range.substr(0, dash), last = range.substr(dash + 1);
  // Both ends must be single letters. A mix such as a-5 falls through to the number parse and is
  // refused there.
  const bool letters = first.size() == 1 && last.size() == 1 &&
                       std::isalpha(static_cast<unsigned char>(first[0])) &&
                       std::isalpha(static_cast<unsigned char>(last[0]));
  long long from = 0, to = 0;
  if (letters) {
    from = static_cast<unsigned char>(first[0]);
    to = static_cast<unsigned char>(last[0]);
  } else if (!ParseNumber(first, from) || !ParseNumber(last, to)) {
    throw Malformed(address, at, "bad range '" + range + "'");
  }
  const unsigned long long count = RangeCount(from, to, step);
  if (count == 0) throw Malformed(address, at, "bad range '" + body + "'");
  // Checked before the reserve below, so a huge range costs an error message and not the memory
  // for its values.
  if (count > kMostGlobbed) throw Malformed(address, at, "too many values");
  // Only a leading zero asks for padding: 008-10 gives 008, 009 and 010, while a lone 0 has no
  // width to keep.
  const size_t width = !letters && first.size() > 1 && first[0] == '0' ? first.size() : 0;
  std::vector<std::string> values;
  values.reserve(count);
  // Value i is from + i * step, which never passes to.
  for (unsigned long long i = 0; i < count; ++i) {
    const long long n = from + static_cast<long long>(i * static_cast<unsigned long long>(step));
    std::string text = letters ? std::string(1, static_cast<char>(n)) : std::to_string(n);
    if (text.size() < width) text.insert(0, width - text.size(), '0');
    values.push_back(std::move(text));
  }
  return values;
}

// A '[' right after "//" or '@' that holds a ':' opens an IPv6 literal.
bool OpensIpv6Host(const std::string& address, size_t at) {
  const bool hostStart = (at >= 2 && address.compare(at - 2, 2, "//") == 0) ||
                         (at >= 1 && address[at - 1] == '@');
  const size_t close = address.find(']', at);
  return hostStart && close != std::string::npos &&
         address.substr(at, close - at).find(':') != std::string::npos;
}

std::vector<Piece> Pieces(const std::string& address) {
  std::vector<Piece> pieces;
  std::string text;
  // Empty text makes no piece, so patterns that touch, or stand at either end, have nothing
  // between or around them.
  const auto flush = [&] {
    if (!text.empty()) pieces.push_back({{text}, false});
    text.clear();
  };
  for (size_t i = 0; i < address.size(); ++i) {
    const char c = address[i];
    // The escaped byte joins the fixed text without being looked at, so it cannot open a pattern.
    // A backslash that ends the address has nothing to escape and is kept.
    if (c == '\\' && i + 1 < address.size()) {
      text += address[++i];
    } else if ((c == '[' && !OpensIpv6Host(address, i)) || c == '{') {
      const char closing = c == '[' ? ']' : '}';
      // The first closing character ends the pattern; backslashes in the body are not treated as
      // escapes.
      const size_t end = address.find(closing, i + 1);
      if (end == std::string::npos)
        throw Malformed(address, i, std::string("no closing '") + closing + "'");
      const std::string body = address.substr(i + 1, end - i - 1);
      if (c == '{' && body.find('{') != std::string::npos)
        throw Malformed(address, i + 1 + body.find('{'), "nested brace");
      flush();
      Piece piece{{}, true};
      if (c == '[') {
        piece.values = RangeValues(address, i, body);
      } else {
        // Splits at each comma and keeps empty parts: "a,,b" gives three values and an empty body
        // gives one empty value. With no comma left, the substr length runs past the end and is
        // clipped to the rest.
        for (size_t from = 0;;) {
          const size_t comma = body.find(',', from);
          piece.values.push_back(body.substr(from, comma - from));
          if (comma == std::string::npos) break;
          from = comma + 1;
        }
      }
      pieces.push_back(std::move(piece));
      i = end;
    } else if (c == '[') {
      // The bracket is known to close, since OpensIpv6Host answers false without a ']'. The
      // literal is copied with its brackets into the surrounding text.
      const size_t end = address.find(']', i);
      text += address.substr(i, end - i + 1);
      i = end;
    } else {
      text += c;
    }
  }
  flush();
  return pieces;
}

}  // namespace

std::vector<GlobbedAddress> ExpandAddressGlob(const std::string& address) {
  const std::vector<Piece> pieces = Pieces(address);
  size_t total = 1;
  for (const Piece& p : pieces) {
    // Testing after each factor keeps the product small: total is at most kMostGlobbed before the
    // next multiplication.
    total *= p.values.size();
    if (total > kMostGlobbed)
      throw Malformed(address, 0, "more than " + std::to_string(kMostGlobbed) + " addresses");
  }
  std::vector<GlobbedAddress> result;
  result.reserve(total);
  // An odometer over the patterns, the last one turning fastest.
  std::vector<size_t> at(pieces.size(), 0);
  for (size_t n = 0; n < total; ++n) {
    GlobbedAddress one;
    for (size_t p = 0; p < pieces.size(); ++p) {
      one.address += pieces[p].values[at[p]];
      if (pieces[p].pattern) one.values.push_back(pieces[p].values[at[p]]);
    }
    result.push_back(std::move(one));
    // Advances the last piece and carries to the left when one wraps to 0. "[1-2]{a,b}" gives 1a,
    // 1b, 2a, 2b. Fixed text has one value, so it wraps at once and passes the carry on.
    for (size_t p = pieces.size(); p-- > 0;) {
      if (++at[p] < pieces[p].values.size()) break;
      at[p] = 0;
    }
  }
  return result;
}

std::string FillOutputName(const std::string& name, const std::vector<std::string>& values) {
  std::string result;
  for (size_t i = 0; i < name.size(); ++i) {
    size_t digits = i + 1;
    while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) ++digits;
    long long n = 0;
    // The longest run of digits is the number: with two values, "#12" asks for the twelfth and
    // stays as written, as do "#0" and a bare '#'. An inserted value is not scanned again, so a
    // '#' in it is plain text.
    if (name[i] == '#' && ParseNumber(name.substr(i + 1, digits - i - 1), n) && n >= 1 &&
        n <= static_cast<long long>(values.size())) {
      result += values[static_cast<size_t>(n - 1)];
      i = digits - 1;
    } else {
      result += name[i];
    }
  }
  return result;
}

}  // namespace pxfetch
