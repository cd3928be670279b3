// Set-Cookie values taken apart into their name, value and attributes.
#include "set_cookie.h"

#include <limits>

#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// A reader of the date form "Wdy, DD Mon YYYY HH:MM:SS" (what follows is
// ignored): names in full or shortened to three letters in any case, one
// or two digits for the day, spaces where the form has one.
class TDateReader {
 public:
  explicit TDateReader(const std::string& Text) : FText(Text) {}

  // Seconds since 1970-01-01 00:00:00 UTC; false when the text is not of
  // the form.
  bool Read(int64_t& Seconds) {
    static const char* const kDays[] = {"sunday", "monday", "tuesday", "wednesday",
                                        "thursday", "friday", "saturday"};
    static const char* const kMonths[] = {"january", "february", "march",     "april",
                                          "may",     "june",     "july",      "august",
                                          "september", "october", "november", "december"};
    int Day = 0, Month = 0, Year = 0, Hour = 0, Minute = 0, Second = 0, Weekday = 0;
    // The calls run left to right, each moving FPos past what it took, so their order is the
    // date's own and the first mismatch ends the reading. The weekday is only passed over: it is
    // never checked against the date.
    if (!Name(kDays, 7, Weekday) || !Char(',') || !Number(2, 1, 31, Day) || !Name(kMonths, 12, Month) ||
        !Number(4, 0, 9999, Year) || !Number(2, 0, 23, Hour) || !Char(':') ||
        !Number(2, 0, 59, Minute) || !Char(':') || !Number(2, 0, 61, Second))
      return false;
    // Month is the index into kMonths, from 0, hence the 1 added. A second of 60 or 61 runs on
    // into the next minute.
    Seconds = DaysSinceEpoch(Year, Month + 1, Day) * 86400 + Hour * 3600 + Minute * 60 + Second;
    return true;
  }

 private:
  void SkipSpaces() {
    while (FPos < FText.size() && (FText[FPos] == ' ' || FText[FPos] == '\t')) ++FPos;
  }
  bool Char(char C) {
    SkipSpaces();
    if (FPos >= FText.size() || FText[FPos] != C) return false;
    ++FPos;
    return true;
  }
  bool Number(int MaxDigits, int Min, int Max, int& Value) {
    SkipSpaces();
    Value = 0;
    int Digits = 0;
    // Digits past MaxDigits stay for the next read: a day of "123" gives 12, and the month then
    // fails at "3".
    while (Digits < MaxDigits && FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9') {
      Value = Value * 10 + (FText[FPos++] - '0');
      ++Digits;
    }
    return Digits > 0 && Value >= Min && Value <= Max;
  }
  bool Name(const char* const* Names, int Count, int& Index) {
    SkipSpaces();
    const std::string Rest = LowerCase(FText.substr(FPos));
    for (Index = 0; Index < Count; ++Index) {
      const std::string Full = Names[Index];
      // The full name goes first: were "sun" taken from "Sunday,", the rest "day," would fail the
      // comma check that follows.
      for (const std::string& Form : {Full, Full.substr(0, 3)}) {
        if (Rest.compare(0, Form.size(), Form) == 0) {
          FPos += Form.size();
          return true;
        }
      }
    }
    return false;
  }
  // Days from 1970-01-01 to the given date of the proleptic Gregorian
  // calendar.
  static int64_t DaysSinceEpoch(int64_t Y, int M, int D) {
    Y -= M <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is shifted first: January of year 0 has Y
    // = -1 here, which gives era -1 and year 399 of it.
    const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64_t YearOfEra = Y - Era * 400;
    // Months count from March, which puts the leap day at the end of the year. The fraction gives
    // the days before the month: 0 for March, 31 for April, 61 for May.
    const int64_t DayOfYear = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    // For 1970-01-01, Y is 1969: era 4, year 369, day 306, so 584388 + 135080 - 719468 = 0.
    return Era * 146097 + DayOfEra - 719468;
  }

  // Held by reference: the text must outlive the reader.
  const std::string& FText;
  size_t FPos = 0;
};

// RFC 6265 5.2.2: an optional "-" and digits; false for anything else.
// Values beyond 64 bits are held at the largest.
bool ParseMaxAge(const std::string& Text, int64_t& Seconds) {
  const bool Negative = !Text.empty() && Text[0] == '-';
  const size_t From = Negative ? 1 : 0;
  if (From >= Text.size()) return false;
  int64_t Value = 0;
  for (size_t i = From; i < Text.size(); ++i) {
    if (Text[i] < '0' || Text[i] > '9') return false;
    const int Digit = Text[i] - '0';
    // Tested before multiplying, so nothing overflows. Once at the largest, the value stays there
    // while later characters are still checked for being digits.
    Value = Value > (std::numeric_limits<int64_t>::max() - Digit) / 10 ? std::numeric_limits<int64_t>::max()
                                                                     : Value * 10 + Digit;
  }
  Seconds = Negative ? -Value : Value;
  return true;
}

// An unreadable date or age and an empty Domain leave an earlier one standing, while a Path
// without a leading "/" clears it. Unknown names are ignored.
void TakeAttribute(const std::string& Name, const std::string& Value, TSetCookie& Cookie) {
  if (SameTextNoCase(Name, "Expires")) {
    int64_t When = 0;
    if (TDateReader(Value).Read(When)) {
      Cookie.HasExpires = true;
      Cookie.Expires = When;
    }
  } else if (SameTextNoCase(Name, "Max-Age")) {
    int64_t Seconds = 0;
    if (ParseMaxAge(Value, Seconds)) {
      Cookie.HasMaxAge = true;
      Cookie.MaxAge = Seconds;
    }
  } else if (SameTextNoCase(Name, "Domain")) {
    if (Value.empty()) return;
    Cookie.Domain = LowerCase(Value[0] == '.' ? Value.substr(1) : Value);
  } else if (SameTextNoCase(Name, "Path")) {
    Cookie.Path = !Value.empty() && Value[0] == '/' ? Value : std::string();
  } else if (SameTextNoCase(Name, "Secure")) {
    Cookie.Secure = true;
  } else if (SameTextNoCase(Name, "HttpOnly")) {
    Cookie.HttpOnly = true;
  }
}

}  // namespace

bool ParseSetCookie(const std::string& Text, TSetCookie& Cookie) {
  Cookie = TSetCookie();
  const size_t PairEnd = Text.find(';');
  const std::string Pair = Text.substr(0, PairEnd);
  // The first "=" splits the pair, so "a=b=c" has the value "b=c".
  const size_t Equals = Pair.find('=');
  if (Equals == std::string::npos) return false;
  Cookie.Name = Trim(Pair.substr(0, Equals));
  Cookie.Value = Trim(Pair.substr(Equals + 1));
  if (Cookie.Name.empty()) return false;
  size_t From = PairEnd;
  // From stands on the ";" before the attribute. With "a=b; Secure" it is 3, the piece is "
  // Secure", and the next search finds no ";" and ends the loop.
  while (From != std::string::npos) {
    const size_t End = Text.find(';', From + 1);
    const std::string Attribute = Text.substr(From + 1, End == std::string::npos ? End : End - From - 1);
    const size_t Sign = Attribute.find('=');
    TakeAttribute(Trim(Attribute.substr(0, Sign)),
                  Sign == std::string::npos ? std::string() : Trim(Attribute.substr(Sign + 1)), Cookie);
    From = End;
  }
  return true;
}

}  // namespace pxnet
