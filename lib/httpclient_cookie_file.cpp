// The cookie list read from and written to a cookie file of the Netscape
// form, the one other HTTP tools keep their cookies in.
#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cookie_index.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// Such lines carry a cookie although they begin with '#', so ParseLine strips the mark before its
// test for comment lines.
constexpr char kHttpOnlyMark[] = "#HttpOnly_";
constexpr char kFileHead[] = "# Netscape HTTP Cookie File\n";

struct TCookieFileLine {
  std::string Domain, Name, Value;
  int64_t Expiry = 0;
};

// Empty fields are kept: "a\t\tb" gives three, and a line ending in a tab gives an empty last one,
// so a cookie without a value still has its seven fields.
std::vector<std::string> SplitTabs(const std::string& Line) {
  std::vector<std::string> Fields;
  size_t From = 0;
  while (true) {
    const size_t Tab = Line.find('\t', From);
    Fields.push_back(Line.substr(From, Tab == std::string::npos ? std::string::npos : Tab - From));
    if (Tab == std::string::npos) return Fields;
    From = Tab + 1;
  }
}

// The whole text must be a decimal number from 0 up that fits 64 bits; "", "12x", "+5" and "-1"
// are refused.
bool ParseExpiry(const std::string& Text, int64_t& Expiry) {
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, Expiry);
  return Error == std::errc() && Ptr == End && Expiry >= 0;
}

// On false, Cookie may be partly filled and must be dropped.
// "#HttpOnly_.Example.com\tTRUE\t/\tFALSE\t0\tid\t7" gives domain "example.com", name "id", value
// "7" and expiry 0.
bool ParseLine(std::string Line, TCookieFileLine& Cookie) {
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  if (Line.compare(0, sizeof kHttpOnlyMark - 1, kHttpOnlyMark) == 0)
    Line.erase(0, sizeof kHttpOnlyMark - 1);
  else if (Line.empty() || Line[0] == '#')
    return false;
  const std::vector<std::string> Fields = SplitTabs(Line);
  if (Fields.size() != 7 || Fields[5].empty()) return false;
  Cookie.Domain = LowerCase(Fields[0]);
  // CookiesFor compares whole host names, so a domain kept with its dot would match no ordinary
  // host.
  if (!Cookie.Domain.empty() && Cookie.Domain[0] == '.') Cookie.Domain.erase(0, 1);
  if (Cookie.Domain.empty()) return false;
  Cookie.Name = Fields[5];
  Cookie.Value = Fields[6];
  return ParseExpiry(Fields[4], Cookie.Expiry);
}

// A tab would shift the fields on reading back, and a line end would split the entry.
bool FitsTheForm(const std::string& Text) { return Text.find_first_of("\t\r\n") == std::string::npos; }

}  // namespace

void THTTPClient::AddCookieFileText(const std::string& Text) {
  const int64_t Now = static_cast<int64_t>(std::time(nullptr));
  std::istringstream Lines(Text);
  std::string Line;
  std::unordered_map<std::string, int> Index = IndexCookiesByName(FCookies);
  while (std::getline(Lines, Line)) {
    TCookieFileLine Cookie;
    if (!ParseLine(Line, Cookie)) continue;
    // Expiry 0 means no end date. An expired line is passed over and leaves a listed cookie of
    // that name alone.
    if (Cookie.Expiry != 0 && Cookie.Expiry <= Now) continue;
    const std::string Key = LowerCase(Cookie.Name);
    // One cookie per name, as the list keeps them: a later line wins.
    if (const auto Found = Index.find(Key); Found != Index.end()) {
      FCookies[Found->second] = Cookie.Name + "=" + Cookie.Value;
    } else {
      // The count before Add is the new cookie's position.
      Index.emplace(Key, FCookies.Count());
      FCookies.Add(Cookie.Name + "=" + Cookie.Value);
    }
    // CookiesFor sends a cookie without an entry here to every host.
    FCookieHosts[Key] = Cookie.Domain;
  }
}

std::string THTTPClient::CookieFileText() const {
  std::string Text = kFileHead;
  for (const std::string& Cookie : FCookies.Lines()) {
    const std::string Name = SeparateLeft(Cookie, "=");
    const std::string Value = SeparateRight(Cookie, "=");
    const auto Host = FCookieHosts.find(LowerCase(Name));
    if (Host == FCookieHosts.end() || Host->second.empty()) continue;
    if (!FitsTheForm(Host->second) || !FitsTheForm(Name) || !FitsTheForm(Value)) continue;
    // The list holds no expiry, so 0 is written.
    Text += Host->second + "\tFALSE\t/\tFALSE\t0\t" + Name + "\t" + Value + "\n";
  }
  return Text;
}

bool THTTPClient::LoadCookieFile(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  std::ostringstream Text;
  Text << File.rdbuf();
  if (File.bad()) return false;
  AddCookieFileText(Text.str());
  return true;
}

bool THTTPClient::SaveCookieFile(const std::string& Path) const {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  const std::string Text = CookieFileText();
  File.write(Text.data(), static_cast<std::streamsize>(Text.size()));
  // Closing flushes what is still buffered, so a failed write may show only afterwards.
  File.close();
  return !File.fail();
}

}  // namespace pxnet
