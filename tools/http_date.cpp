/*
 * Converts between HTTP date text and seconds since 1970 with integer calendar arithmetic. Parsing
 * cuts the text into words and recognises each by its shape rather than its position, then checks
 * the ranges and counts the days. Formatting splits the seconds into days and time of day and runs
 * the reverse calendar step.
 */
#include "http_date.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
const char* const kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};  // 1970-01-01 was a Thursday

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so that a leap day is the last day of its year; January and
  // February belong to the year before.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count of 1970-01-01 from 0000-03-01, and 146097 the days in 400 years. For
  // 1970-01-01 the era is 4 and doe 135080, which gives 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  // The added space ends the last word, so it is stored like the others.
  for (char c : text + " ") {
    // A '-' counts only at the start of a word: "06-Nov-94" splits into three words while "-0500"
    // keeps its sign.
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '+' || (c == '-' && word.empty())) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

}  // namespace

bool ParseHttpDate(const std::string& text, int64_t& seconds) {
  int hour = -1, minute = 0, second = 0, day = -1, month = -1;
  int64_t year = -1, zone = 0;
  for (const std::string& word : Words(text)) {
    int h = 0, m = 0, sec = 0;
    if (hour < 0 && word.find(':') != std::string::npos && std::sscanf(word.c_str(), "%d:%d:%d", &h, &m, &sec) >= 2) {
      hour = h;
      minute = m;
      second = sec;
      continue;
    }
    if ((word[0] == '+' || word[0] == '-') && word.size() == 5 && AllDigits(word.substr(1))) {
      const int hhmm = std::stoi(word.substr(1));
      // "-0530" becomes -19800 seconds; subtracting it below moves the time later, to UTC.
      zone = (word[0] == '-' ? -1 : 1) * ((hhmm / 100) * 3600 + (hhmm % 100) * 60);
      continue;
    }
    if (month < 0 && word.size() >= 3 && std::isalpha(static_cast<unsigned char>(word[0]))) {
      for (int i = 0; i < 12; ++i) {
        if (pxnet::SameTextNoCase(word.substr(0, 3), kMonths[i])) month = i + 1;
      }
      if (month > 0) continue;
    }
    if (!AllDigits(word)) continue;
    if (day < 0 && word.size() <= 2) {
      day = std::stoi(word);
    } else if (year < 0 && word.size() <= 4) {
      year = std::stoi(word);
      // Two-digit years below 70 are 20xx, the others 19xx: 94 is 1994.
      if (word.size() <= 2) year += year < 70 ? 2000 : 1900;
    }
  }
  // A date without a time of day is its start.
  if (hour < 0) hour = minute = second = 0;
  if (hour > 23 || minute > 59 || second > 60 || day < 1 || day > 31 || month < 0 || year < 1601)
    return false;
  seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - zone;
  return true;
}

std::string FormatHttpDate(int64_t seconds) {
  int64_t days = seconds / 86400, rest = seconds % 86400;
  // Division rounds toward zero, so times before 1970 leave a negative rest. For -1 this gives day
  // -1 and 86399 seconds, which is Wed, 31 Dec 1969 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  int64_t year = 0;
  int month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  static const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d GMT", kWeekdays[((days % 7) + 7) % 7], day,
                kMonthNames[month - 1], static_cast<long long>(year), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

}  // namespace pxfetch
