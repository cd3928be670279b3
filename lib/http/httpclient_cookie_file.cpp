// The cookie list read from and written to a cookie file of the Netscape
// form, the one other HTTP tools keep their cookies in.
#include <charconv>
#include <ctime>
#include <fstream>
#include <sstream>

#include "cookie_jar.h"
#include "cookie_list_view.h"
#include "osutil_system.h"
#include "http_connection.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// The mark starts with '#', so such a line looks like a comment; ParseLine has to test for it
// before it drops comment lines.
constexpr char kHttpOnlyMark[] = "#HttpOnly_";
constexpr char kFileHead[] = "# Netscape HTTP Cookie File\n";

// Empty fields are kept, so a line with n tabs gives n + 1 fields: "a\t\tb" gives "a", "" and "b".
// A cookie with an empty value at the line's end therefore still has its seven fields.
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

// The whole field has to be a number: "12x" stops short of End and fails, as do an empty text, a
// value too large for int64_t and a negative one. 0 is accepted.
bool ParseExpiry(const std::string& Text, int64_t& Expiry) {
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Error] = std::from_chars(Text.data(), End, Expiry);
  return Error == std::errc() && Ptr == End && Expiry >= 0;
}

// A line of the file as a cookie; false for comments and malformed lines.
bool ParseLine(std::string Line, TCookie& Cookie) {
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  Cookie.HttpOnly = Line.compare(0, sizeof kHttpOnlyMark - 1, kHttpOnlyMark) == 0;
  if (Cookie.HttpOnly)
    Line.erase(0, sizeof kHttpOnlyMark - 1);
  else if (Line.empty() || Line[0] == '#')
    return false;
  const std::vector<std::string> Fields = SplitTabs(Line);
  // The value, field 6, may be empty but the name may not. A tab inside a value would make an
  // eighth field and drop the line.
  if (Fields.size() != 7 || Fields[5].empty()) return false;
  Cookie.Domain = LowerCase(Fields[0]);
  if (!Cookie.Domain.empty() && Cookie.Domain[0] == '.') Cookie.Domain.erase(0, 1);
  if (Cookie.Domain.empty()) return false;
  // Anything but an exact "TRUE" makes the cookie host-only, the narrower scope.
  Cookie.HostOnly = Fields[1] != "TRUE";
  Cookie.Path = !Fields[2].empty() && Fields[2][0] == '/' ? Fields[2] : "/";
  Cookie.Secure = Fields[3] == "TRUE";
  Cookie.Name = Fields[5];
  Cookie.Value = Fields[6];
  // Cookie is already filled in when a bad expiry gives false, so the caller must not use it then.
  return ParseExpiry(Fields[4], Cookie.Expiry);
}

bool FitsTheForm(const std::string& Text) { return Text.find_first_of("\t\r\n") == std::string::npos; }

// Writes what ParseLine reads back. The leading dot and the second field both follow HostOnly: a
// cookie for a.com and its subdomains starts ".a.com\tTRUE\t".
std::string FileLine(const TCookie& Cookie) {
  std::string Line = Cookie.HttpOnly ? kHttpOnlyMark : "";
  Line.append(Cookie.HostOnly ? "" : ".").append(Cookie.Domain);
  Line.append(Cookie.HostOnly ? "\tFALSE\t" : "\tTRUE\t").append(Cookie.Path);
  Line.append(Cookie.Secure ? "\tTRUE\t" : "\tFALSE\t").append(std::to_string(Cookie.Expiry));
  Line.append(1, '\t').append(Cookie.Name).append(1, '\t').append(Cookie.Value).append(1, '\n');
  return Line;
}

}  // namespace

// The caller's edits to the list enter the jar before the file's cookies are put there, so that
// PublishCookies at the end does not lose them.
void THTTPConnection::AddCookieFileText(const std::string& Text) {
  TakeCookieListChanges();
  const int64_t Now = static_cast<int64_t>(std::time(nullptr));
  std::istringstream Lines(Text);
  std::string Line;
  while (std::getline(Lines, Line)) {
    TCookie Cookie;
    if (ParseLine(Line, Cookie) && !Cookie.ExpiredAt(Now)) FCookieJar->Put(std::move(Cookie));
  }
  PublishCookies();
}

std::string THTTPConnection::CookieFileText() const {
  TakeCookieListChanges();
  const int64_t Now = static_cast<int64_t>(std::time(nullptr));
  std::string Text = kFileHead;
  for (const TCookie& Cookie : FCookieJar->Cookies()) {
    // An expired cookie is left out of the text but stays in the jar.
    if (Cookie.ExpiredAt(Now)) continue;
    if (!FitsTheForm(Cookie.Domain) || !FitsTheForm(Cookie.Path) || !FitsTheForm(Cookie.Name) ||
        !FitsTheForm(Cookie.Value))
      continue;
    Text += FileLine(Cookie);
  }
  return Text;
}

bool THTTPConnection::LoadCookieFile(const std::string& Path) {
  std::ifstream File(Path, std::ios::binary);
  if (!File) return false;
  std::ostringstream Text;
  // An empty file counts as loaded: inserting no characters sets the fail bit of Text, not of
  // File.
  Text << File.rdbuf();
  if (File.bad()) return false;
  AddCookieFileText(Text.str());
  return true;
}

// A file cut short would lose cookies: the text goes to a new file that
// takes the old one's place once it is whole.
bool THTTPConnection::SaveCookieFile(const std::string& Path) const {
  return ReplaceFileContent(Path, CookieFileText());
}

}  // namespace pxnet
