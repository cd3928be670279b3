// The cookie list: filled from Set-Cookie lines, each cookie remembered
// with the host that set it and sent back only to that host.
#include <cstdint>
#include <ctime>
#include <unordered_map>
#include <vector>

#include "cookie_index.h"
#include "pxnet/httpclient.h"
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
    if (!Name(kDays, 7, Weekday) || !Char(',') || !Number(2, 1, 31, Day) || !Name(kMonths, 12, Month) ||
        !Number(4, 0, 9999, Year) || !Number(2, 0, 23, Hour) || !Char(':') ||
        !Number(2, 0, 59, Minute) || !Char(':') || !Number(2, 0, 61, Second))
      return false;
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
    const int64_t Era = (Y >= 0 ? Y : Y - 399) / 400;
    const int64_t YearOfEra = Y - Era * 400;
    const int64_t DayOfYear = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
    const int64_t DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra - 719468;
  }

  const std::string& FText;
  size_t FPos = 0;
};

// "Max-Age=0" (or less), or an Expires date in the past. A positive
// Max-Age wins over Expires.
bool Expired(const std::string& Attributes) {
  bool ExpiresPast = false;
  std::string Rest = Attributes;
  while (!Rest.empty()) {
    const std::string Attribute = Trim(FetchBin(Rest, ";"));
    const std::string Name = Trim(SeparateLeft(Attribute, "="));
    const std::string Value = Trim(SeparateRight(Attribute, "="));
    if (SameTextNoCase(Name, "Max-Age")) {
      int32_t Seconds = 0;
      if (StrToIntStrict(Value, Seconds)) return Seconds <= 0;
    } else if (SameTextNoCase(Name, "Expires")) {
      int64_t When = 0;
      ExpiresPast = TDateReader(Value).Read(When) && When < static_cast<int64_t>(std::time(nullptr));
    }
  }
  return ExpiresPast;
}

}  // namespace

// Linear in the number of cookies and lines: names are found through an
// index instead of a search of the list per line.
void THTTPClient::ParseCookies() {
  std::unordered_map<std::string, int> Index = IndexCookiesByName(FCookies);
  std::vector<bool> Removed(static_cast<size_t>(FCookies.Count()), false);
  bool AnyRemoved = false;
  const std::string Origin = LowerCase(FHost);
  const std::vector<std::string>& Lines = FHeaders.Lines();
  for (size_t i = FinalReplyLine(); i < Lines.size(); ++i) {
    const std::string& Line = Lines[i];
    if (!StartsWithNoCase(Line, "set-cookie:")) continue;
    const std::string Field = SeparateRight(Line, ":");
    const std::string Pair = Trim(SeparateLeft(Field, ";"));
    const std::string Name = Trim(SeparateLeft(Pair, "="));
    const std::string Value = Trim(SeparateRight(Pair, "="));
    const std::string Key = LowerCase(Name);
    const auto Found = Index.find(Key);
    if (Field.find(';') != std::string::npos && Expired(SeparateRight(Field, ";"))) {
      if (Found != Index.end()) {
        Removed[static_cast<size_t>(Found->second)] = AnyRemoved = true;
        Index.erase(Found);
      }
      FCookieHosts.erase(Key);
      continue;
    }
    if (Found != Index.end()) {
      FCookies[Found->second] = Name + "=" + Value;
    } else {
      Index.emplace(Key, FCookies.Count());
      FCookies.Add(Name + "=" + Value);
      Removed.push_back(false);
    }
    FCookieHosts[Key] = Origin;
  }
  if (!AnyRemoved) return;
  TStringList Kept;
  for (int i = 0; i < FCookies.Count(); ++i)
    if (!Removed[static_cast<size_t>(i)]) Kept.Add(FCookies[i]);
  FCookies = std::move(Kept);
}

std::string THTTPClient::CookiesFor(const std::string& Host) const {
  const std::string Target = LowerCase(Host);
  std::string Text;
  for (const std::string& Cookie : FCookies.Lines()) {
    const auto Origin = FCookieHosts.find(CookieName(Cookie));
    if (Origin != FCookieHosts.end() && Origin->second != Target) continue;
    if (!Text.empty()) Text += "; ";
    Text += Cookie;
  }
  return Text;
}

}  // namespace pxnet
