// Matching the public cookie list against what was last published: lines
// as they were first, then changed values by name, the rest the caller's.
#include "cookie_list_view.h"

#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace pxnet {

namespace {

std::string CookieLine(const TCookie& Cookie) { return Cookie.Name + "=" + Cookie.Value; }

// A line without "=" comes back whole, since find then gives npos.
std::string LineName(const std::string& Line) { return Line.substr(0, Line.find('=')); }

bool SameLines(const TStringList& List, const std::vector<std::string>& Shown) {
  if (static_cast<size_t>(List.Count()) != Shown.size()) return false;
  for (size_t i = 0; i < Shown.size(); ++i)
    if (List[static_cast<int>(i)] != Shown[i]) return false;
  return true;
}

}  // namespace

void TCookieListView::TakeChanges(const TStringList& List, TCookieJar& Jar) {
  if (SameLines(List, FShown)) return;
  // The jar cookies shown, by their line and by their name, in order.
  std::unordered_map<std::string, std::deque<uint64_t>> ByLine, ByName;
  // FIds runs parallel to FShown; an id of 0 is a caller's line and never claims a cookie.
  for (size_t i = 0; i < FShown.size(); ++i) {
    if (FIds[i] != 0) ByLine[FShown[i]].push_back(FIds[i]);
  }
  const size_t Count = static_cast<size_t>(List.Count());
  std::vector<uint64_t> Ids(Count, 0);
  std::unordered_set<uint64_t> Kept;
  // Exact lines claim their cookies before names are tried, so a reordered list changes no values.
  // With "a=1" (id 5) and "a=2" (id 6) shown and "a=2", "a=3" now listed, "a=2" keeps 6, then
  // "a=3" takes 5 and gives it the value 3.
  for (size_t i = 0; i < Count; ++i) {
    const auto Found = ByLine.find(List[static_cast<int>(i)]);
    if (Found == ByLine.end() || Found->second.empty()) continue;
    Ids[i] = Found->second.front();
    // Cookies of different paths can show the same line; taking each id once leaves a surplus copy
    // of the line at 0, the caller's.
    Found->second.pop_front();
    Kept.insert(Ids[i]);
  }
  for (size_t i = 0; i < FShown.size(); ++i) {
    if (FIds[i] != 0 && !Kept.count(FIds[i])) ByName[LineName(FShown[i])].push_back(FIds[i]);
  }
  for (size_t i = 0; i < Count; ++i) {
    if (Ids[i] != 0) continue;
    const std::string& Line = List[static_cast<int>(i)];
    // LineName would return such a line whole, and it could then match a cookie's name.
    if (Line.find('=') == std::string::npos) continue;
    const auto Found = ByName.find(LineName(Line));
    if (Found == ByName.end() || Found->second.empty()) continue;
    Ids[i] = Found->second.front();
    Found->second.pop_front();
    Kept.insert(Ids[i]);
    // The value starts after the first "=", so "a=b=c" gives "b=c". Writing in place is enough
    // because the jar's indexes do not use the value.
    if (TCookie* Cookie = Jar.Find(Ids[i])) Cookie->Value = Line.substr(Line.find('=') + 1);
  }
  for (const uint64_t Id : FIds) {
    if (Id != 0 && !Kept.count(Id)) Jar.Remove(Id);
  }
  // With the list recorded, a second call before any further edit returns at once.
  FShown = List.Lines();
  FIds = std::move(Ids);
}

void TCookieListView::Publish(TStringList& List, const TCookieJar& Jar) {
  // A replaced cookie keeps its Created number, so its line is found again and rewritten in place.
  std::unordered_map<uint64_t, const TCookie*> Present;
  for (const TCookie& Cookie : Jar.Cookies()) Present.emplace(Cookie.Created, &Cookie);
  TStringList Lines;
  std::vector<uint64_t> Ids;
  Lines.Reserve(static_cast<int>(FShown.size() + Jar.Cookies().size()));
  std::unordered_set<uint64_t> Listed;
  for (size_t i = 0; i < FShown.size(); ++i) {
    if (FIds[i] == 0) {
      Lines.Add(FShown[i]);
    } else if (const auto Found = Present.find(FIds[i]); Found != Present.end()) {
      Lines.Add(CookieLine(*Found->second));
      Listed.insert(FIds[i]);
    } else {
      // Skips the id along with the line, keeping Ids and Lines parallel.
      continue;
    }
    Ids.push_back(FIds[i]);
  }
  for (const TCookie& Cookie : Jar.Cookies()) {
    if (Listed.count(Cookie.Created)) continue;
    Lines.Add(CookieLine(Cookie));
    Ids.push_back(Cookie.Created);
  }
  FShown = Lines.Lines();
  FIds = std::move(Ids);
  List = std::move(Lines);
}

std::vector<std::string> TCookieListView::CallerLines(const TStringList& List) const {
  std::vector<std::string> Lines;
  // Ids are matched by position, so List must be as TakeChanges or Publish last recorded it.
  for (size_t i = 0; i < FIds.size() && i < static_cast<size_t>(List.Count()); ++i)
    if (FIds[i] == 0) Lines.push_back(List[static_cast<int>(i)]);
  return Lines;
}

}  // namespace pxnet
