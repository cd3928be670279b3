// pxfetch's options as one table: each row names the option, its value and
// its help, and says what it does to the options; the parser and --help
// both read the table.
#include "pxfetch_options.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "config_file.h"
#include "file_times.h"
#include "form_part_types.h"
#include "http_date.h"
#include "progress_meter.h"
#include "pxnet/codec.h"
#include "pxnet/textutil.h"
#include "tls_options.h"

namespace pxfetch {

namespace {

// A file that cannot be read ends as a UsageError carrying the system's reason, which callers pass
// on unless they catch it as WriteOutFromFile does. With "-" standard input is read to its end, so
// for a pipe or a redirected file only the first option that names "-" gets the content.
std::string ReadWholeFile(const std::string& path) {
  if (path == "-") {
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  // Binary mode keeps the bytes as they are; callers that want no line breaks strip them
  // themselves.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  std::ostringstream content;
  // For an empty file this insertion sets the fail bit of content, not of in, so the result is an
  // empty string and no error.
  content << in.rdbuf();
  if (in.bad()) throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
  return content.str();
}

// One address per line; a CR that ends a line belongs to the line end, and
// lines that are empty after trimming are skipped.
void AppendUrlsFromText(const std::string& text, std::vector<std::string>& urls) {
  // The last line counts even when no line feed follows it. Addresses are appended, so those
  // already given keep their place in front.
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    const auto last = line.find_last_not_of(" \t");
    urls.push_back(line.substr(first, last - first + 1));
  }
}

// Serves both --proxy-user and credentials inside a proxy address. The flag is kept apart from the
// texts, so an empty user name or password still counts as given.
void SetProxyCredentials(const std::string& user, const std::string& password, Options& opt) {
  opt.hasProxyCredentials = true;
  opt.proxyUser = user;
  opt.proxyPassword = password;
}

// [USER[:PASS]@]HOST[:PORT], HOST as a name, an address or [IPv6]; a path
// after the address is ignored.
void ParseProxyAddress(std::string value, ProxyKind kind, Options& opt) {
  // The path is cut off before '@' and ':' are looked for, so neither is found in it. It also
  // means that a '/' inside the credentials must be written as %2F.
  value = pxnet::SeparateLeft(value, "/");
  // The last '@' separates the credentials from the host, so an unescaped one in the password does
  // no harm: "u:p@x@host" gives the user information "u:p@x" and the host "host".
  const auto at = value.rfind('@');
  if (at != std::string::npos) {
    // Percent-escapes let the credentials hold ':' and '@'.
    const std::string userInfo = value.substr(0, at);
    value.erase(0, at + 1);
    // Credentials of --proxy-user win in either order: given before the address, their flag blocks
    // this branch; given after it, they overwrite what was stored here.
    if (!opt.proxyCredentialsFromOption) {
      SetProxyCredentials(pxnet::DecodeURL(pxnet::SeparateLeft(userInfo, ":")),
                          userInfo.find(':') == std::string::npos
                              ? ""
                              : pxnet::DecodeURL(pxnet::SeparateRight(userInfo, ":")),
                          opt);
    }
  } else if (!opt.proxyCredentialsFromOption) {
    // A proxy address without credentials drops those of an earlier one, which would otherwise go
    // to a different proxy: after "-x u:p@first -x second" none are set.
    opt.hasProxyCredentials = false;
  }
  std::string host = value;
  std::string port;
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string::npos) throw UsageError("bad proxy address '" + value + "'");
    host = value.substr(1, close - 1);
    // In "[::1]:1080" the bracket closes at index 4, so the port is the text from index 6. Nothing
    // after the bracket is fine too: compare then looks at an empty piece and the port stays
    // empty.
    if (value.compare(close + 1, 1, ":") == 0) port = value.substr(close + 2);
  } else if (pxnet::CountOfChar(value, ':') == 1) {
    // Only a value with exactly one ':' is split. An IPv6 address without brackets, such as ::1,
    // has more of them and is kept whole as the host, without a port.
    host = pxnet::SeparateLeft(value, ":");
    port = pxnet::SeparateRight(value, ":");
  }
  int32_t number = 0;
  // An empty port is accepted and stored empty; one that is given must be a number from 1 to
  // 65535. Kind, host and port are stored only after this check, although the credentials above
  // have already been taken over by then.
  if (host.empty() || (!port.empty() && (!pxnet::StrToIntStrict(port, number) || number < 1 ||
                                          number > 65535))) {
    throw UsageError("bad proxy address '" + value + "'");
  }
  opt.proxyKind = kind;
  opt.proxyHost = host;
  opt.proxyPort = port;
}

}  // namespace

// A proxy address with a scheme naming its kind; http:// when there is none.
void ParseProxy(const std::string& value, Options& opt) {
  // An empty value switches an earlier proxy off through its kind alone; host, port and
  // credentials keep their old values, so the kind has to be tested before they are used.
  if (value.empty()) {
    opt.proxyKind = ProxyKind::None;
    return;
  }
  struct Scheme {
    const char* prefix;
    ProxyKind kind;
  };
  static const Scheme kSchemes[] = {
      {"http://", ProxyKind::Http},       {"socks4://", ProxyKind::Socks4},
      {"socks4a://", ProxyKind::Socks4a}, {"socks5://", ProxyKind::Socks5},
      {"socks5h://", ProxyKind::Socks5Hostname},
  };
  const auto schemeEnd = value.find("://");
  // The rest of the work is the same for the two ways in; only the kind differs. "proxyhost:3128"
  // comes through here as an HTTP proxy.
  if (schemeEnd == std::string::npos) return ParseProxyAddress(value, ProxyKind::Http, opt);
  const std::string scheme = pxnet::LowerCase(value.substr(0, schemeEnd + 3));
  for (const Scheme& s : kSchemes) {
    if (scheme == s.prefix) return ParseProxyAddress(value.substr(schemeEnd + 3), s.kind, opt);
  }
  throw UsageError("unsupported proxy scheme '" + value.substr(0, schemeEnd) + "'");
}

namespace {

// Header lines the library composes itself would otherwise go out twice:
// they take the option's value instead, and an empty value ("Name:")
// removes the line.
void AddHeader(const std::string& line, Options& opt) {
  const auto colon = line.find(':');
  // A colon in first place would leave the name empty, so ":value" is refused like a line without
  // any colon.
  if (colon == 0 || colon == std::string::npos) {
    throw UsageError("header '" + line + "' is not of the form 'Name: value'");
  }
  // The lowered name serves for comparisons only; what is sent keeps the spelling of the command
  // line.
  const std::string name = pxnet::LowerCase(pxnet::Trim(line.substr(0, colon)));
  const std::string value = pxnet::Trim(line.substr(colon + 1));
  if (name == "user-agent") {
    // The flag is set for an empty value as well, which keeps "User-Agent:" (no such line)
    // distinct from the option not being given (the default text).
    opt.userAgent = value;
    opt.hasUserAgent = true;
  } else if (name == "content-type") {
    opt.contentType = value;
    opt.hasContentType = true;
  } else if (name == "accept") {
    // The flag is also set for "Accept:", which adds no line, so that the header counts as decided
    // by the user in both cases.
    opt.hasAccept = true;
    if (!value.empty()) opt.headers.push_back(line);
  } else if (name == "authorization") {
    // Set even when the value is empty and no line is added, as with Accept.
    opt.hasAuthorizationHeader = true;
    if (!value.empty()) opt.headers.push_back(line);
  } else if (name == "connection" && pxnet::SameTextNoCase(value, "close")) {
    // Exactly "close" becomes a setting; any other Connection value, an empty one included, goes
    // to the line changes below.
    opt.closeConnection = true;
  } else if (name == "expect" && pxnet::SameTextNoCase(value, "100-continue")) {
    // Kept out of the ordinary headers as a complete line. An Expect header with another value is
    // treated like any ordinary header.
    opt.expectContinueLine = line;
  } else if (name == "host" || name == "connection" || name == "keep-alive" ||
             name == "content-length" || name == "accept-encoding") {
    // The empty value is stored as well, because here it is the request to remove the line; the
    // name keeps its upper and lower case.
    opt.lineChanges.emplace_back(pxnet::Trim(line.substr(0, colon)), value);
  } else if (!value.empty()) {
    // An ordinary header with an empty value reaches no branch, so "X-Name:" is accepted and adds
    // nothing.
    opt.headers.push_back(line);
  }
}

// -H @FILE (or @-): one header a line, CR LF or LF ended; blank lines
// are passed over.
void AddHeadersFromFile(const std::string& path, Options& opt) {
  std::istringstream lines(ReadWholeFile(path));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Each remaining line goes through the same rules as a -H on the command line, so a line
    // without a colon throws and ends the parsing.
    if (!pxnet::Trim(line).empty()) AddHeader(line, opt);
  }
}

// The separator depends on hasBody and not on the body's length, so an empty first part still
// counts: -d "" -d a=1 gives "&a=1", and -d a=1 -d b=2 gives "a=1&b=2". The type is set only when
// none is there yet, so a -d after --json keeps application/json.
void AppendBody(const std::string& part, Options& opt) {
  if (opt.hasBody) opt.body += '&';
  opt.body += part;
  opt.hasBody = true;
  if (opt.bodyMimeType.empty()) opt.bodyMimeType = "application/x-www-form-urlencoded";
}

// -d @FILE: the file's content without its carriage returns and line feeds.
std::string FormDataFrom(const std::string& v) {
  // A lone "@" names no file and is sent as data.
  if (v.size() < 2 || v[0] != '@') return v;
  std::string text = ReadWholeFile(v.substr(1));
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// --data-urlencode: CONTENT, =CONTENT, NAME=CONTENT, @FILE or NAME@FILE;
// the content percent-encoded, a name as given. A '=' decides first: the
// text before the first one is the name, even with a '@' in it; only
// without any '=' does a '@' name a file.
std::string UrlEncodedPart(const std::string& v) {
  // The two positions exclude each other: at is searched only when there is no '='. For "a@b=c"
  // that gives the name "a@b" and the content "c", and no file is read.
  const size_t equals = v.find('=');
  const size_t at = equals == std::string::npos ? v.find('@') : std::string::npos;
  std::string name, content;
  if (equals != std::string::npos) {
    name = v.substr(0, equals);
    content = v.substr(equals + 1);
  } else if (at != std::string::npos) {
    name = v.substr(0, at);
    content = ReadWholeFile(v.substr(at + 1));
  } else {
    content = v;
  }
  // An empty name leaves out the '=' as well: "=a b" becomes "a+b", while "n=a b" becomes "n=a+b".
  return (name.empty() ? "" : name + "=") + pxnet::EncodeFormValue(content);
}

// One field of -F's text from Pos: a quoted one ("..." with \" and \\)
// up to its closing quote, else up to the next ';'. Pos ends at that ';'
// or the end.
std::string FormField(const std::string& text, size_t& pos) {
  std::string field;
  if (pos < text.size() && text[pos] == '"') {
    // The loop steps over the opening quote first. A missing closing quote is no error: the field
    // then runs to the end of the text.
    for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
      // A backslash makes the next character an ordinary one, so an escaped quote does not end the
      // field. One at the very end of the text has nothing to escape and is kept.
      if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
      field += text[pos];
    }
    // What stands between the closing quote and the next ';' is dropped. When there is no ';',
    // find returns npos and min turns that into the end of the text.
    pos = std::min(text.find(';', pos), text.size());
    return field;
  }
  const size_t end = std::min(text.find(';', pos), text.size());
  field = text.substr(pos, end - pos);
  pos = end;
  return field;
}

// -F NAME=VALUE, NAME=@FILE or NAME=<FILE, each followed by ;type=TYPE
// and (for a file) ;filename=NAME; a value or name with ';' is quoted.
void AddFormPart(const std::string& v, Options& opt) {
  const size_t equals = v.find('=');
  // The part needs a name, so "=value" is refused; an empty value as in "name=" is allowed.
  if (equals == std::string::npos || equals == 0)
    throw UsageError("-F needs NAME=VALUE, NAME=@FILE or NAME=<FILE, not '" + v + "'");
  FormPart part;
  part.name = v.substr(0, equals);
  size_t pos = equals + 1;
  // The marker is consumed only when it is the first character after '='. A quoted value starts
  // with '"', so name="@x" sends the text "@x" and opens no file.
  const char kind = pos < v.size() && (v[pos] == '@' || v[pos] == '<') ? v[pos++] : '\0';
  const std::string content = FormField(v, pos);
  // FormField leaves pos at a ';' or at the end, so a round starts at a ';' and moves at least one
  // character on, which guarantees that the loop ends.
  while (pos < v.size()) {
    ++pos;  // the ';'
    // The next '=' may belong to a later attribute. In ";foo;type=x" the key is first "foo;type",
    // which matches nothing; only "foo" is then skipped, and the next round reads type.
    const size_t nameEnd = v.find('=', pos);
    const std::string key = v.substr(pos, nameEnd == std::string::npos ? std::string::npos : nameEnd - pos);
    if (nameEnd != std::string::npos && (key == "type" || key == "filename")) {
      pos = nameEnd + 1;
      (key == "type" ? part.type : part.fileName) = FormField(v, pos);
    } else {
      const std::string skipped = FormField(v, pos);
      std::fprintf(stderr, "pxfetch: warning: -F: skipping '%s', which is no attribute\n",
                   skipped.c_str());
    }
  }
  // For '@' only the path is stored and the file is not opened here, whereas '<' reads its file at
  // once and makes the content an ordinary value.
  if (kind == '@')
    part.path = content;
  else
    part.value = kind == '<' ? ReadWholeFile(content) : content;
  // A file name is accepted only together with a path. The check stands after the loop and the
  // assignment above because path is not known until then.
  if (part.path.empty() && !part.fileName.empty())
    throw UsageError("-F: ;filename= goes with a file (NAME=@FILE), in '" + v + "'");
  // An explicit ;type= wins; the default is worked out last, since it takes the file name that an
  // attribute may have set.
  if (part.type.empty()) part.type = FormPartType(kind, content, part.fileName);
  opt.formParts.push_back(std::move(part));
}

// -b: a text with '=' is the Cookie header's content; anything else names
// a cookie file to start with.
void SetCookie(const std::string& v, Options& opt) {
  // The text decides, not the file system: a path that contains '=' is sent as cookies. Several
  // cookie texts add one header line each, while the last file name replaces earlier ones.
  if (v.find('=') != std::string::npos)
    opt.headers.push_back("Cookie: " + v);
  else
    opt.cookieFile = v;
}

// --resolve HOST:PORT:ADDRESS[,ADDRESS...]: the first address, an IPv6
// one in brackets or not.
void AddResolve(const std::string& v, Options& opt) {
  const size_t first = v.find(':');
  // Only the first two colons separate the fields, so the ones of an IPv6 address stay in the
  // address. When the first is missing, second takes over its npos and one test below covers both
  // cases.
  const size_t second = first == std::string::npos ? first : v.find(':', first + 1);
  int32_t port = 0;
  // For "h:443:[::1],x" the colons are at 1 and 5, so the port is the three characters from index
  // 2. The test for npos has to come first, because the port's length is computed from second.
  if (second == std::string::npos || first == 0 ||
      !pxnet::StrToIntStrict(v.substr(first + 1, second - first - 1), port) || port < 1 ||
      port > 65535 || second + 1 >= v.size())
    throw UsageError("--resolve needs HOST:PORT:ADDRESS, not '" + v + "'");
  // Continuing "h:443:[::1],x": the rest is "[::1],x", the cut at the comma leaves "[::1]", and
  // removing the brackets gives "::1". Without a comma, find returns npos and the text stays
  // whole.
  std::string address = v.substr(second + 1);
  address = address.substr(0, address.find(','));
  if (address.size() > 2 && address.front() == '[' && address.back() == ']')
    address = address.substr(1, address.size() - 2);
  // The port is written back from the parsed number, so it is stored in one uniform spelling.
  opt.resolves.push_back({v.substr(0, first), std::to_string(port), address});
}

// The last of --unix-socket and --abstract-unix-socket wins.
void SetUnixSocket(const std::string& option, const std::string& v, bool abstract, Options& opt) {
  if (v.empty()) throw UsageError(option + " needs a " + (abstract ? "name" : "path"));
  opt.unixSocket = v;
  // Written by both options, so the later one replaces the kind of socket together with its name.
  opt.abstractUnixSocket = abstract;
}

// -C OFFSET or -C -: where the body continues.
void SetResume(const std::string& v, Options& opt) {
  if (v == "-") {
    opt.resumeAuto = true;
    return;
  }
  // from_chars writes straight into the option and takes no leading blank or '+'. Comparing end
  // with the end of the text refuses trailing characters, as in "10x"; "-5" does parse and is
  // caught by the test for a negative number. An offset of 0 counts as given: ParseCommandLine
  // tests for 0 or more.
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), opt.resumeFrom);
  if (v.empty() || error != std::errc() || end != v.data() + v.size() || opt.resumeFrom < 0)
    throw UsageError("-C needs a byte offset or '-', not '" + v + "'");
}

// -r: what follows "bytes=" in the Range header, as curl takes it.
void SetRange(const std::string& v, Options& opt) {
  // Only the characters and the presence of a '-' are checked, so lists such as "0-9,20-29" pass;
  // whether a range makes sense is left to the server. A plain "100" is refused.
  if (v.empty() || v.find_first_not_of("0123456789-,") != std::string::npos ||
      v.find('-') == std::string::npos)
    throw UsageError("-r needs a byte range such as 0-99, 100- or -500, not '" + v + "'");
  // Goes to the line changes and not to the extra headers, so it takes the path that replaces a
  // request line by name.
  opt.lineChanges.emplace_back("Range", "bytes=" + v);
}

// --json pieces follow each other without a separator.
void AppendJson(const std::string& v, Options& opt) {
  // The file's content is appended unchanged, line breaks included. A lone "@" is taken as text,
  // as with -d.
  opt.body += v.size() > 1 && v[0] == '@' ? ReadWholeFile(v.substr(1)) : v;
  opt.hasBody = true;
  // Unlike AppendBody this overwrites the type, so -d followed by --json is sent as
  // application/json. A -d that comes after --json still puts its '&' between the pieces.
  opt.bodyMimeType = "application/json";
  opt.hasJson = true;
}

// Negative input is refused although -1 is what gets stored for "no limit": 0 becomes -1 and 250
// stays 250. hasTimeout records that a choice was made.
void SetTimeout(const std::string& v, Options& opt) {
  int32_t ms = 0;
  if (!pxnet::StrToIntStrict(v, ms) || ms < 0) {
    throw UsageError("--timeout needs a number of milliseconds, not '" + v + "'");
  }
  opt.hasTimeout = true;
  // The library waits without a limit for a negative time-out.
  opt.timeout = ms == 0 ? -1 : ms;
}

// A number of seconds, fractions allowed ("2", "0.5", ".25"), as
// milliseconds; a part of a millisecond counts as a whole one, so that only
// 0 means no limit.
int SecondsToMs(const std::string& option, const std::string& v) {
  const std::string bad = option + " needs a number of seconds such as 2 or 0.5, not '" + v + "'";
  // Only the first dot splits the number. A second one ends up in the fraction and fails the digit
  // test, as do signs, blanks and exponents.
  const size_t dot = v.find('.');
  const std::string whole = v.substr(0, dot);
  const std::string frac = dot == std::string::npos ? "" : v.substr(dot + 1);
  const auto digits = [](const std::string& s) {
    return s.find_first_not_of("0123456789") == std::string::npos;
  };
  // Either side of the dot may be empty, but not both, so "2." and ".25" are accepted while "."
  // and the empty text are refused.
  if (whole.empty() && frac.empty()) throw UsageError(bad);
  if (!digits(whole) || !digits(frac)) throw UsageError(bad);
  // Up to 24 days fit the library's limits in milliseconds.
  const size_t significant = whole.find_first_not_of('0');
  // Leading zeros do not count. At most seven significant digits keep stoll from overflowing or
  // throwing, and the product with 1000 far inside 64 bits; the exact limit is tested at the end.
  if (significant != std::string::npos && whole.size() - significant > 7) throw UsageError(bad);
  int64_t ms = whole.empty() ? 0 : std::stoll(whole) * 1000;
  // The scale is the worth of the next decimal in milliseconds: 100, 10, 1 and then 0. For
  // "1.2345" the sum is 1000 + 200 + 30 + 4 = 1234; the 5 meets scale 0 and sets rest, which makes
  // the result 1235.
  int64_t scale = 100;
  bool rest = false;
  for (char c : frac) {
    if (scale > 0) ms += (c - '0') * scale;
    else rest = rest || c != '0';
    scale /= 10;
  }
  // Rounding up keeps a tiny limit from turning into none: "0.0001" gives 1 and not 0, while
  // "1.2340" has only a zero left over and stays at 1234.
  if (rest) ++ms;
  // Tested after rounding, so 2147483.647 seconds is the largest value accepted. It also makes the
  // narrowing cast below exact.
  if (ms > INT32_MAX) throw UsageError(bad);
  return static_cast<int>(ms);
}

// --max-filesize: a whole number of bytes, K, M or G (binary multiples)
// or B after it; 0 sets no limit.
void SetMaxFilesize(const std::string& v, Options& opt) {
  const std::string bad = "--max-filesize needs a byte count such as 500000, 200K or 1G, not '" + v + "'";
  int64_t value = 0;
  // from_chars stops at the first character that is no digit, so end marks where the unit begins.
  // The parse itself would accept a minus sign; the test of the first character refuses it, "-0"
  // included.
  const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (v.empty() || v[0] == '-' || error != std::errc()) throw UsageError(bad);
  // The rest of the text must be exactly one known unit, so "200KB" is refused, while "200" and
  // "200B" mean the same.
  const std::string unit(end, v.data() + v.size());
  int shift = 0;
  if (unit == "k" || unit == "K") shift = 10;
  else if (unit == "m" || unit == "M") shift = 20;
  else if (unit == "g" || unit == "G") shift = 30;
  else if (!unit.empty() && unit != "b" && unit != "B") throw UsageError(bad);
  // The limit is shifted down instead of the value up, so the test itself cannot overflow. For G
  // the shift is 30 and the largest number accepted is 8589934591; "200K" passes and becomes 200
  // << 10 = 204800.
  if (value > (INT64_MAX >> shift)) throw UsageError(bad);
  opt.maxFilesize = value << shift;
}

// A whole number of 0 or more that fits the millisecond limits.
int WholeNumber(const std::string& option, const std::string& v) {
  int32_t n = 0;
  // The upper bound matters to --speed-time, which multiplies the result by 1000: 2000000 gives
  // 2000000000, which still fits 32 bits. Raise it only together with that product.
  if (!pxnet::StrToIntStrict(v, n) || n < 0 || n > 2000000)
    throw UsageError(option + " needs a whole number of 0 or more, not '" + v + "'");
  return n;
}

// -z [+|-]DATE or FILE (its time of last change): the condition goes out
// as If-Modified-Since, or with '-' If-Unmodified-Since. Neither a date
// nor a file sets none, with a warning, as other clients do.
void SetTimeCondition(const std::string& v, Options& opt) {
  const bool unmodified = !v.empty() && v[0] == '-';
  // A sign of either kind is removed before parsing, but only '-' changes the header. A file whose
  // name starts with '-' or '+' therefore needs that character twice or a folder in front.
  const std::string text = !v.empty() && (v[0] == '-' || v[0] == '+') ? v.substr(1) : v;
  int64_t when = 0;
  // The date is tried first, so a text that reads as a date is never looked up as a file.
  if (!ParseHttpDate(text, when) && !FileModifiedTime(text, when)) {
    std::fprintf(stderr,
                 "pxfetch: warning: Illegal date format for -z, --time-cond (and not a file name). "
                 "Disabling time condition.\n");
    return;
  }
  opt.headers.push_back((unmodified ? "If-Unmodified-Since: " : "If-Modified-Since: ") + FormatHttpDate(when));
}

// -w @FILE: the file's lines joined without their line breaks, as other
// clients read it; a file that cannot be read is an empty format.
std::string WriteOutFromFile(const std::string& path) {
  std::string text;
  try {
    text = ReadWholeFile(path);
  } catch (const UsageError&) {
    // The one place where a read error is swallowed: the command goes on with an empty format.
    return {};
  }
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
  return text;
}

// -v, --trace and --trace-ascii each take the place of one given before
// of another kind, and say so.
void ChooseTrace(const char* name, TraceStyle style, const std::string& file, Options& opt) {
  // -v passes an empty file name and is exempt from this check; for the two trace options an empty
  // name would leave the output without a target.
  if (style != TraceStyle::Verbose && file.empty()) throw UsageError(std::string(name) + " needs a file name");
  // Repeating the same kind gives no warning; the later file name simply replaces the earlier one.
  if (opt.trace != TraceStyle::None && opt.trace != style)
    std::fprintf(stderr, "pxfetch: warning: %s overrides an earlier trace/verbose option\n", name);
  opt.trace = style;
  // Overwritten for -v too, which clears the file of an earlier --trace.
  opt.traceFile = file;
}

// Without a ':' the password is set to an empty text, so nothing remains of an earlier -u.
void SetCredentials(const std::string& v, Options& opt) {
  opt.hasCredentials = true;
  opt.user = pxnet::SeparateLeft(v, ":");
  opt.password = v.find(':') == std::string::npos ? "" : pxnet::SeparateRight(v, ":");
}

// One option as the parser, --help, the manual page and the bash completion see it. valueName does
// more than describe: nullptr makes the parser refuse a value, and a text containing "FILE" makes
// the completion offer file names. apply is a plain function pointer, so a lambda used for it
// cannot capture anything, and it gets an empty text when the option takes no value.
struct OptionRow {
  const char* shortName;  // "-X", or nullptr
  const char* longName;   // "--request"
  const char* valueName;  // "METHOD", or nullptr for an option without a value
  const char* help;       // lines separated by '\n'
  void (*apply)(const std::string& value, Options& opt);
};

// Adding a row is enough to make an option known to the parser, the help, the manual page and the
// completion. The order of the rows is the order in those texts, and a lookup takes the first
// match, so names must not repeat. longName must never be nullptr, since it is compared and
// appended without a test.
const OptionRow kOptions[] = {
    {"-X", "--request", "METHOD", "request method (default GET, or POST with a body)",
     [](const std::string& v, Options& o) {
       // Refused here, so an empty method never stands for "not given" after an explicit -X.
       if (v.empty()) throw UsageError("empty method");
       o.method = v;
     }},
    {"-d", "--data", "DATA",
     "request body, sent as\n"
     "application/x-www-form-urlencoded; several are joined\n"
     "with '&'; @FILE reads FILE ('-' = stdin) without its\n"
     "line breaks",
     [](const std::string& v, Options& o) { AppendBody(FormDataFrom(v), o); }},
    {nullptr, "--data-binary", "@FILE|DATA", "request body read unchanged from FILE ('-' = stdin)",
     [](const std::string& v, Options& o) {
       // The file's line breaks are kept, which is the difference from -d; the part is still
       // joined to earlier ones with '&'.
       AppendBody(v.size() > 1 && v[0] == '@' ? ReadWholeFile(v.substr(1)) : v, o);
     }},
    {nullptr, "--data-raw", "DATA", "request body part as -d, with '@' taken as it is",
     [](const std::string& v, Options& o) { AppendBody(v, o); }},
    {nullptr, "--json", "DATA|@FILE",
     "request body sent as application/json, with\n"
     "Accept: application/json; several are joined as\n"
     "they are",
     [](const std::string& v, Options& o) { AppendJson(v, o); }},
    {nullptr, "--data-urlencode", "[NAME]=TEXT|[NAME]@FILE",
     "request body part as -d, with TEXT (or FILE's content)\n"
     "form-encoded (%XX, a space as '+'); NAME= stays as given",
     [](const std::string& v, Options& o) { AppendBody(UrlEncodedPart(v), o); }},
    {"-F", "--form", "NAME=VALUE|NAME=@FILE|NAME=<FILE",
     "multipart/form-data part: a value, a file (@) or a value\n"
     "read from a file (<); ;type=TYPE and, for a file,\n"
     ";filename=NAME may follow; sent with POST",
     [](const std::string& v, Options& o) { AddFormPart(v, o); }},
    {"-T", "--upload-file", "FILE",
     "send FILE with PUT ('-' = standard input, chunked over\n"
     "HTTP/1.1, sent once: not again to a redirect or in a\n"
     "retry); an address ending in '/' gets FILE's name,\n"
     "percent-encoded",
     [](const std::string& v, Options& o) {
       if (v.empty()) throw UsageError("-T needs a file name");
       o.uploadPath = v;
     }},
    {"-G", "--get", nullptr, "send the -d data as the query of a GET, not as\na body",
     [](const std::string&, Options& o) { o.getQuery = true; }},
    {"-H", "--header", "'Name: value'|@FILE",
     "extra request header; one that pxfetch writes itself\n"
     "(Host, User-Agent, Content-Type, Content-Length,\n"
     "Authorization, Connection, Keep-Alive,\n"
     "Accept-Encoding) is replaced, 'Name:' removes it;\n"
     "@FILE reads one header a line from FILE ('-' = stdin)",
     [](const std::string& v, Options& o) {
       // A lone "@" goes to AddHeader, which refuses it because it has no colon.
       if (v.size() > 1 && v[0] == '@')
         AddHeadersFromFile(v.substr(1), o);
       else
         AddHeader(v, o);
     }},
    {nullptr, "--compressed", nullptr,
     "ask for a compressed body (Accept-Encoding: deflate,\n"
     "gzip) and write it decoded; exit 61 for one that does\n"
     "not decode or comes in another coding",
     [](const std::string&, Options& o) { o.compressed = true; }},
    {"-i", "--include", nullptr, "write the status line and headers before each body",
     [](const std::string&, Options& o) { o.includeHeaders = true; }},
    {"-A", "--user-agent", "TEXT", "the User-Agent header (default pxfetch/VERSION;\nempty: none)",
     [](const std::string& v, Options& o) {
       // Sets the same two fields as -H 'User-Agent: ...', so the later of the two options wins
       // and an empty text counts as a choice.
       o.userAgent = v;
       o.hasUserAgent = true;
     }},
    {"-b", "--cookie", "NAME=VALUE[; ...]|FILE",
     "send these cookies (to the address given only), or\n"
     "start with the cookies of FILE (a cookie file as -c\n"
     "writes); cookies the server sets go back to it",
     [](const std::string& v, Options& o) { SetCookie(v, o); }},
    {"-c", "--cookie-jar", "FILE",
     "write every cookie to FILE at the end, as a cookie\nfile ('-' = standard output)",
     [](const std::string& v, Options& o) {
       if (v.empty()) throw UsageError("-c needs a file name");
       o.cookieJar = v;
     }},
    {"-C", "--continue-at", "OFFSET|-",
     "continue the body at byte OFFSET of the output file\n"
     "(-o FILE or -O), appending; '-': at the file's end",
     [](const std::string& v, Options& o) { SetResume(v, o); }},
    {"-r", "--range", "RANGE", "ask for these bytes only: 0-99, 100-, -500, 0-9,20-29",
     [](const std::string& v, Options& o) { SetRange(v, o); }},
    {"-e", "--referer", "URL", "the Referer header",
     [](const std::string& v, Options& o) { o.headers.push_back("Referer: " + v); }},
    {"-I", "--head", nullptr, "send HEAD and write the status line and headers",
     [](const std::string&, Options& o) { o.head = true; }},
    {"-o", "--output", "FILE",
     "write everything to FILE ('-' = standard output);\n"
     "FILE is created when the first body bytes arrive",
     [](const std::string& v, Options& o) { o.outputPath = v; }},
    {nullptr, "--create-dirs", nullptr,
     "with -o, make the folders FILE's path names that are\n"
     "missing (for owner and group only)",
     [](const std::string&, Options& o) { o.createDirs = true; }},
    {"-O", "--remote-name", nullptr,
     "write to a file in the current folder named after the\nlast segment of the address's path",
     [](const std::string&, Options& o) { o.remoteName = true; }},
    {"-J", "--remote-header-name", nullptr,
     "with -O, name the file as the reply's\n"
     "Content-Disposition says (filename*= or filename=),\n"
     "without folders or leading dots; an existing file is\n"
     "not replaced (exit 23)",
     [](const std::string&, Options& o) { o.remoteHeaderName = true; }},
    {"-R", "--remote-time", nullptr,
     "give the output file the time of the reply's\n"
     "Last-Modified",
     [](const std::string&, Options& o) { o.remoteTime = true; }},
    {"-z", "--time-cond", "[+|-]DATE|FILE",
     "ask for the body only if changed since DATE (or FILE's\n"
     "time): If-Modified-Since; with '-', only if not:\n"
     "If-Unmodified-Since",
     [](const std::string& v, Options& o) { SetTimeCondition(v, o); }},
    {"-L", "--location", nullptr,
     "follow redirects (301, 302, 303: GET without body;\n"
     "307, 308: same method and body); credentials only to\n"
     "the first address's scheme, host and port",
     [](const std::string&, Options& o) { o.followRedirects = true; }},
    {nullptr, "--max-redirs", "N", "with -L, at most N redirects (default 50, -1: no limit)",
     [](const std::string& v, Options& o) {
       int32_t n = 0;
       // -1 is let through as the mark for no limit; anything lower is an error.
       if (!pxnet::StrToIntStrict(v, n) || n < -1) {
         throw UsageError("--max-redirs needs a number of -1 or more, not '" + v + "'");
       }
       o.maxRedirs = n;
     }},
    {nullptr, "--proto", "[+|-|=]PROTOCOL,...",
     "the schemes any request may use, from all: '+' (or\n"
     "none) allows, '-' denies, '=' allows only the one\n"
     "named, 'all' stands for every one (=https, -all,https);\n"
     "another scheme is exit 1",
     [](const std::string& v, Options& o) { ApplyProtocolList("--proto", v, o.protocols); }},
    {nullptr, "--proto-redir", "[+|-|=]PROTOCOL,...",
     "with -L, the schemes a redirect may lead to, in the\n"
     "same form (from http and https)",
     [](const std::string& v, Options& o) { ApplyProtocolList("--proto-redir", v, o.redirectProtocols); }},
    {"-f", "--fail", nullptr, "a status of 400 or more is a failure (exit 22), no body",
     [](const std::string&, Options& o) { o.failOnError = true; }},
    {nullptr, "--fail-with-body", nullptr,
     "a status of 400 or more is a failure (exit 22); its\nbody is still written",
     [](const std::string&, Options& o) { o.failWithBody = true; }},
    {"-D", "--dump-header", "FILE",
     "write every response's status line and headers to\nFILE ('-' = standard output)",
     [](const std::string& v, Options& o) {
       if (v.empty()) throw UsageError("-D needs a file name");
       o.headerDump = v;
     }},
    {"-s", "--silent", nullptr, "no progress line and no error messages",
     [](const std::string&, Options& o) { o.silent = true; }},
    {"-S", "--show-error", nullptr, "with -s, still print error messages",
     [](const std::string&, Options& o) { o.showError = true; }},
    {"-#", "--progress-bar", nullptr,
     "show progress as a bar of '#' and the share in percent\n"
     "on standard error whenever the body does not go to a\n"
     "terminal (not with -s)",
     [](const std::string&, Options& o) { o.progressBar = true; }},
    {nullptr, "--no-progress-meter", nullptr, "no progress line or bar; error messages still show",
     [](const std::string&, Options& o) { o.noProgressMeter = true; }},
    {"-v", "--verbose", nullptr,
     "write to standard error what happens ('* '): the address\n"
     "connected to, the TLS session and certificate, whether\n"
     "the connection is reused or kept; the request headers\n"
     "('> ') and the response headers ('< ')",
     [](const std::string&, Options& o) { ChooseTrace("-v, --verbose", TraceStyle::Verbose, "", o); }},
    {nullptr, "--trace", "FILE",
     "write every event of the transfer to FILE ('-' =\n"
     "standard output), the bytes sent and received in\n"
     "hexadecimal and as text; the last of -v, --trace and\n"
     "--trace-ascii wins",
     [](const std::string& v, Options& o) { ChooseTrace("--trace", TraceStyle::Hex, v, o); }},
    {nullptr, "--trace-ascii", "FILE", "as --trace, the bytes as text alone",
     [](const std::string& v, Options& o) { ChooseTrace("--trace-ascii", TraceStyle::Ascii, v, o); }},
    {nullptr, "--trace-time", nullptr, "with -v or --trace, the local time before each event",
     [](const std::string&, Options& o) { o.traceTime = true; }},
    {"-w", "--write-out", "FORMAT",
     "after each transfer write FORMAT to standard output:\n"
     "%{http_code} (or %{response_code}), %{content_type},\n"
     "%{size_download}, %{size_upload}, %{size_header},\n"
     "%{num_redirects}, %{url_effective}, %{remote_ip},\n"
     "%{remote_port}, %{time_connect},\n"
     "%{time_starttransfer}, %{time_total},\n"
     "%{speed_download}, %{exitcode}, %{errormsg}, %{json}\n"
     "(all of them as one JSON object), %%, \\n; @FILE reads\n"
     "FORMAT from FILE ('-' = stdin) without its line breaks",
     [](const std::string& v, Options& o) {
       // The file is read while the command line is parsed, not after the transfer. A lone "@" is
       // itself the format.
       o.writeOut = v.size() > 1 && v[0] == '@' ? WriteOutFromFile(v.substr(1)) : v;
       // Kept apart from the text, because a format may be empty, for instance from a file that
       // could not be read.
       o.hasWriteOut = true;
     }},
    {nullptr, "--resolve", "HOST:PORT:ADDRESS",
     "connect to ADDRESS for HOST on PORT, without a lookup;\n"
     "requests still name HOST",
     [](const std::string& v, Options& o) { AddResolve(v, o); }},
    {nullptr, "--unix-socket", "PATH",
     "connect to the local (Unix domain) socket PATH in\n"
     "place of the address's host and port, without proxy;\n"
     "requests, TLS's server name and the certificate check\n"
     "still name the host",
     [](const std::string& v, Options& o) { SetUnixSocket("--unix-socket", v, false, o); }},
    {nullptr, "--abstract-unix-socket", "NAME",
     "as --unix-socket, to NAME in Linux's abstract\n"
     "namespace (no file)",
     [](const std::string& v, Options& o) { SetUnixSocket("--abstract-unix-socket", v, true, o); }},
    {"-4", "--ipv4", nullptr, "connect to IPv4 addresses only",
     [](const std::string&, Options& o) { o.ipVersion = 4; }},
    {"-6", "--ipv6", nullptr, "connect to IPv6 addresses only",
     [](const std::string&, Options& o) { o.ipVersion = 6; }},
    {"-0", "--http1.0", nullptr, "speak HTTP/1.0 (one connection per request)",
     [](const std::string&, Options& o) { o.protocol = "1.0"; }},
    {nullptr, "--http1.1", nullptr, "speak HTTP/1.1 (the default; keeps the connection\nbetween URLs)",
     [](const std::string&, Options& o) { o.protocol = "1.1"; }},
    {"-x", "--proxy", "[SCHEME://][USER:PASS@]HOST[:PORT]",
     "send requests through a proxy: http:// (the default),\n"
     "socks4://, socks4a://, socks5:// (pxfetch resolves host\n"
     "names) or socks5h:// (the proxy resolves them); SOCKS\n"
     "proxies listen on port 1080 unless PORT is given;\n"
     "\"\" is no proxy, whatever the environment says",
     [](const std::string& v, Options& o) {
       // Set for an empty value as well; ParseProxy then chooses no proxy, and the flag tells that
       // this was a decision and not the absence of an option.
       o.proxyGiven = true;
       ParseProxy(v, o);
     }},
    {nullptr, "--noproxy", "LIST",
     "hosts reached without proxy, in place of no_proxy:\n"
     "names (also for the hosts of their domain), addresses,\n"
     "comma-separated, or '*' alone for all",
     [](const std::string& v, Options& o) {
       // The flag makes an empty list a list of its own, distinct from the option not being given.
       o.hasNoProxy = true;
       o.noProxy = v;
     }},
    {nullptr, "--socks4", "HOST[:PORT]", "use a SOCKS4 proxy; pxfetch resolves host names",
     [](const std::string& v, Options& o) {
       // The option itself fixes the kind, so the value skips the scheme lookup of ParseProxy.
       // USER:PASS@ in front of the host is still understood, because ParseProxyAddress handles
       // it.
       o.proxyGiven = true;
       ParseProxyAddress(v, ProxyKind::Socks4, o);
     }},
    {nullptr, "--socks4a", "HOST[:PORT]", "use a SOCKS4a proxy, which resolves host names",
     [](const std::string& v, Options& o) {
       o.proxyGiven = true;
       ParseProxyAddress(v, ProxyKind::Socks4a, o);
     }},
    {nullptr, "--socks5", "HOST[:PORT]", "use a SOCKS5 proxy; pxfetch resolves host names",
     [](const std::string& v, Options& o) {
       o.proxyGiven = true;
       ParseProxyAddress(v, ProxyKind::Socks5, o);
     }},
    {nullptr, "--socks5-hostname", "HOST[:PORT]",
     "use a SOCKS5 proxy, which resolves host names",
     [](const std::string& v, Options& o) {
       o.proxyGiven = true;
       ParseProxyAddress(v, ProxyKind::Socks5Hostname, o);
     }},
    {nullptr, "--proxy-user", "USER:PASS",
     "the SOCKS5 user name and password (the SOCKS4 user id),\n"
     "or the HTTP proxy's Basic credentials",
     [](const std::string& v, Options& o) {
       // The texts are taken literally here, whereas credentials inside a proxy address are
       // percent-decoded: "%40" stays three characters.
       SetProxyCredentials(pxnet::SeparateLeft(v, ":"),
                           v.find(':') == std::string::npos ? "" : pxnet::SeparateRight(v, ":"), o);
       // Must be set along with the credentials, since it is what keeps a proxy address given
       // later from replacing or dropping them.
       o.proxyCredentialsFromOption = true;
     }},
    {"-n", "--netrc", nullptr,
     "Basic credentials for each request's host from\n"
     "~/.netrc (machine, default, login, password), unless\n"
     "-u or the address gives them",
     [](const std::string&, Options& o) { o.netrc = true; }},
    {nullptr, "--netrc-optional", nullptr, "as -n",
     [](const std::string&, Options& o) { o.netrc = true; }},
    {nullptr, "--netrc-file", "FILE", "as -n, from FILE",
     [](const std::string& v, Options& o) {
       if (v.empty()) throw UsageError("--netrc-file needs a file name");
       // Naming the file also switches the lookup on, so -n is not needed beside it.
       o.netrc = true;
       o.netrcFile = v;
     }},
    {"-u", "--user", "USER:PASS", "Basic credentials",
     [](const std::string& v, Options& o) { SetCredentials(v, o); }},
    {nullptr, "--timeout", "MS",
     "limit of each single read, in milliseconds, a\nproxy's replies included (0: none)",
     [](const std::string& v, Options& o) { SetTimeout(v, o); }},
    {nullptr, "--connect-timeout", "SECONDS",
     "limit of each connection's whole set-up: connect,\nproxy negotiation, TLS handshake (fractions\nallowed; 0 = none)",
     [](const std::string& v, Options& o) { o.connectTimeoutMs = SecondsToMs("--connect-timeout", v); }},
    {nullptr, "--expect100-timeout", "SECONDS",
     "with -H 'Expect: 100-continue' and a body over\n"
     "HTTP/1.1, send the body after this long without the\n"
     "server's \"100 Continue\" (default 1; fractions\n"
     "allowed; 0 = as long as any read)",
     [](const std::string& v, Options& o) { o.expect100TimeoutMs = SecondsToMs("--expect100-timeout", v); }},
    {"-m", "--max-time", "SECONDS",
     "limit of each address's whole transfer, its\nredirects included (fractions allowed; 0 = none)",
     [](const std::string& v, Options& o) { o.maxTimeMs = SecondsToMs("--max-time", v); }},
    {nullptr, "--cacert", "FILE",
     "trust the CA certificates in FILE (PEM) for https\ninstead of the system's",
     [](const std::string& v, Options& o) {
       if (v.empty()) throw UsageError("--cacert needs a file name");
       o.caFile = v;
     }},
    {"-k", "--insecure", nullptr, "do not verify the https server's certificate or name",
     [](const std::string&, Options& o) { o.insecure = true; }},
    {"-1", "--tlsv1", nullptr, "use TLS 1.0 or later (as --tlsv1.0)",
     [](const std::string&, Options& o) { o.tlsMin = pxnet::TV_TLSv1_0; }},
    {nullptr, "--tlsv1.0", nullptr, "use TLS 1.0 or later",
     [](const std::string&, Options& o) { o.tlsMin = pxnet::TV_TLSv1_0; }},
    {nullptr, "--tlsv1.1", nullptr, "use TLS 1.1 or later",
     [](const std::string&, Options& o) { o.tlsMin = pxnet::TV_TLSv1_1; }},
    {nullptr, "--tlsv1.2", nullptr, "use TLS 1.2 or later",
     [](const std::string&, Options& o) { o.tlsMin = pxnet::TV_TLSv1_2; }},
    {nullptr, "--tlsv1.3", nullptr, "use TLS 1.3 or later",
     [](const std::string&, Options& o) { o.tlsMin = pxnet::TV_TLSv1_3; }},
    {nullptr, "--tls-max", "VERSION",
     "use TLS VERSION or earlier: 1.0, 1.1, 1.2, 1.3 or\n"
     "default (the TLS library's highest)",
     [](const std::string& v, Options& o) { o.tlsMax = TlsMaxVersion(v); }},
    {"-E", "--cert", "FILE[:PASSWORD]",
     "send the client certificate in FILE (PEM) when the\n"
     "https server asks for one; its key is in FILE too\n"
     "unless --key names another file; PASSWORD unlocks the\n"
     "key ('\\:' is a ':' of FILE, '\\\\' a backslash)",
     [](const std::string& v, Options& o) { SetClientCertificate(v, o); }},
    {nullptr, "--cert-type", "TYPE", "the type of --cert's file: PEM (the only one)",
     [](const std::string& v, Options& o) { o.certType = v; }},
    {nullptr, "--key", "FILE", "the private key (PEM) of --cert's certificate",
     [](const std::string& v, Options& o) { o.keyFile = v; }},
    {nullptr, "--key-type", "TYPE", "the type of --key's file: PEM (the only one)",
     [](const std::string& v, Options& o) { o.keyType = v; }},
    {nullptr, "--pass", "PASSWORD", "the password of the client certificate's key",
     [](const std::string& v, Options& o) { o.keyPassword = v; }},
    {nullptr, "--pinnedpubkey", "sha256//BASE64[;...]|FILE",
     "accept only an https server whose public key has one\n"
     "of these SHA-256 digests, or is the key (PEM or DER)\n"
     "in FILE, whether -k is given or not; another is\n"
     "refused before the request is sent (exit 90)",
     [](const std::string& v, Options& o) {
       // The flag is set even for an empty value, so an empty pin is not mistaken for no pin
       // having been asked for.
       o.hasPinnedPubKey = true;
       o.pinnedPubKey = v;
     }},
    {nullptr, "--limit-rate", "RATE", "receive at most RATE bytes per second\n(suffixes K, M, G)",
     [](const std::string& v, Options& o) {
       if (!ParseByteRate(v, o.limitRate)) {
         throw UsageError("--limit-rate needs a positive byte rate such as 100K, not '" + v + "'");
       }
     }},
    {nullptr, "--max-filesize", "BYTES",
     "refuse a body larger than BYTES (suffixes K, M, G):\n"
     "one announced larger fails before it is written, one\n"
     "that grows larger stops there (exit 63); 0 = any size",
     [](const std::string& v, Options& o) { SetMaxFilesize(v, o); }},
    {"-Y", "--speed-limit", "BYTES",
     "fail (exit 28) when the body arrives slower than\n"
     "BYTES a second for --speed-time (default 30 seconds)",
     [](const std::string& v, Options& o) { o.speedLimit = WholeNumber("--speed-limit", v); }},
    {"-y", "--speed-time", "SECONDS",
     "the time --speed-limit (default 1 byte a second) is\n"
     "measured over",
     [](const std::string& v, Options& o) { o.speedTimeMs = WholeNumber("--speed-time", v) * 1000; }},
    {nullptr, "--retry", "N",
     "try a transient failure again, up to N times: a\n"
     "time-out, or a status of 408, 429, 500, 502, 503, 504\n"
     "(after the server's Retry-After seconds, else one\n"
     "second, doubled each time)",
     [](const std::string& v, Options& o) {
       int32_t n = 0;
       if (!pxnet::StrToIntStrict(v, n) || n < 0)
         throw UsageError("--retry needs a number of 0 or more, not '" + v + "'");
       o.retries = n;
     }},
    {nullptr, "--retry-delay", "SECONDS", "with --retry, wait this long before each try",
     [](const std::string& v, Options& o) { o.retryDelayMs = SecondsToMs("--retry-delay", v); }},
    {nullptr, "--retry-max-time", "SECONDS", "with --retry, no try after this long",
     [](const std::string& v, Options& o) { o.retryMaxTimeMs = SecondsToMs("--retry-max-time", v); }},
    {nullptr, "--retry-connrefused", nullptr, "with --retry, a refused connect is transient too",
     [](const std::string&, Options& o) { o.retryConnRefused = true; }},
    {"-g", "--globoff", nullptr,
     "take [ ] and { } in addresses as they are, not as\n"
     "patterns ([1-3], [01-10], [a-c], [1-9:2], {x,y}; #N\n"
     "in -o is the Nth pattern's value, one file each)",
     [](const std::string&, Options& o) { o.globOff = true; }},
    {nullptr, "--url", "URL", "one more address, as if given without an option",
     [](const std::string& v, Options& o) { o.urls.push_back(v); }},
    {"-K", "--config", "FILE",
     "read more options from FILE ('-' = stdin), one a line:\n"
     "'name value' or 'name = \"value\"', # comments",
     [](const std::string& v, Options& o) {
       // An empty name has to be refused, because ParseCommandLine takes an empty configFile to
       // mean that no file is waiting to be read.
       if (v.empty()) throw UsageError("-K needs a file name");
       // Only a message to ParseCommandLine, which reads the file right after this call and clears
       // the field again.
       o.configFile = v;
     }},
    {nullptr, "--urls-from", "FILE", "read more URLs from FILE, one per line ('-' = stdin)",
     [](const std::string& v, Options& o) { AppendUrlsFromText(ReadWholeFile(v), o.urls); }},
    {"-V", "--version", nullptr, "show the version and whether TLS is available",
     [](const std::string&, Options& o) { o.version = true; }},
    {"-h", "--help", nullptr, "show this text",
     [](const std::string&, Options& o) { o.help = true; }},
};

// A config file may name another; this many in all is surely a loop.
constexpr int kMostConfigFiles = 16;

// Names must match in full and in case: -x and -X are different options, and a shortened long name
// is unknown. The result points into the static table and stays valid; nullptr means that there is
// no such option.
const OptionRow* FindOption(const std::string& name) {
  for (const OptionRow& row : kOptions) {
    if ((row.shortName != nullptr && name == row.shortName) || name == row.longName) return &row;
  }
  return nullptr;
}

}  // namespace

// Takes words from the front of a queue and applies each option as soon as its value is known, so
// the order on the command line decides what overrides what. Rules that involve several options
// are checked after the loop, when the order no longer matters. Errors leave as UsageError, also
// when --help is among the words, since help is only noted here and shown by the caller.
Options ParseCommandLine(int argc, char** argv) {
  Options opt;
  // A deque, because words are taken from the front and those of a config file are put back there.
  // Skipping the program name requires argc to be at least 1.
  std::deque<std::string> args(argv + 1, argv + argc);
  bool optionsEnded = false;
  int configsRead = 0;
  while (!args.empty()) {
    const std::string arg = std::move(args.front());
    args.pop_front();
    // A single "-" and an empty word are too short to be options and are stored as addresses.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      opt.urls.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // A short option takes its value attached (-XPUT) or as the next word;
    // a long one as --name=value or as the next word.
    const bool isShort = arg[1] != '-';
    // Only the first '=' separates the name from the value, so "--data=a=b" passes on "a=b".
    const size_t equals = isShort ? std::string::npos : arg.find('=');
    const std::string name = isShort ? arg.substr(0, 2) : arg.substr(0, equals);
    const OptionRow* row = FindOption(name);
    if (row == nullptr) throw UsageError("unknown option " + arg);
    // Short options without a value may share one word (-sSf); the first
    // one that takes a value takes the rest of the word, or the next word.
    size_t letter = 1;
    // The loop applies all letters but the last one it reaches, which is left to the common code
    // below. In "-sSoout.txt" it applies s and S and stops with letter at 3, as o takes a value;
    // the value is then the text from index 4, "out.txt".
    while (isShort && row->valueName == nullptr && letter + 1 < arg.size()) {
      row->apply("", opt);
      ++letter;
      row = FindOption(std::string("-") + arg[letter]);
      if (row == nullptr) throw UsageError("unknown option " + arg);
    }
    const bool attached = isShort ? arg.size() > letter + 1 : equals != std::string::npos;
    std::string value;
    if (row->valueName == nullptr) {
      // Only a long option such as "--silent=1" can get here: for short ones without a value the
      // loop above has used up the whole word.
      if (attached) throw UsageError("unknown option " + arg);
    } else if (attached) {
      // An attached value may be empty: "--proxy=" passes on an empty text, the same as a
      // following empty word.
      value = isShort ? arg.substr(letter + 1) : arg.substr(equals + 1);
    } else {
      if (args.empty()) throw UsageError("option " + name + " needs a value");
      // The next word is taken whatever it looks like, even with a leading '-'; "-C -" depends on
      // this.
      value = std::move(args.front());
      args.pop_front();
    }
    row->apply(value, opt);
    // -K: the file's words take the place of the option.
    if (!opt.configFile.empty()) {
      // Counted before the file is read, so the limit also ends a file that names itself: 16 are
      // read and the 17th throws.
      if (++configsRead > kMostConfigFiles)
        throw UsageError("-K: more than " + std::to_string(kMostConfigFiles) + " config files");
      const std::vector<std::string> words = ConfigFileWords(ReadWholeFile(opt.configFile));
      // Without clearing the name, the next option applied would read the same file again.
      opt.configFile.clear();
      // Putting the words at the front keeps the order: the file's options are applied before the
      // rest of the command line, which can therefore still override them.
      args.insert(args.begin(), words.begin(), words.end());
    }
  }
  if (!opt.help && !opt.version && opt.urls.empty()) throw UsageError("no URL given");
  // "-o -" means standard output, which cannot be continued, so it does not count as a file.
  const bool toFile = opt.remoteName || (!opt.outputPath.empty() && opt.outputPath != "-");
  if ((opt.resumeAuto || opt.resumeFrom >= 0) && !toFile)
    throw UsageError("-C continues a file: it needs -o FILE or -O");
  // Continuing needs the file's name before the request, to know its size or to append to it,
  // while -J learns the name only from the reply.
  if (opt.remoteHeaderName && (opt.resumeAuto || opt.resumeFrom >= 0))
    throw UsageError("-J names the file after the reply: it cannot continue one with -C");
  if (opt.failOnError && opt.failWithBody)
    throw UsageError("--fail and --fail-with-body exclude each other");
  // Counts kinds of body, not options: several -d make one. With -G the data goes into the address
  // and is left out, so it may be combined with one of the other kinds.
  const int bodies = (opt.hasBody && !opt.getQuery) + !opt.formParts.empty() + !opt.uploadPath.empty();
  if (bodies > 1) throw UsageError("only one of -d (and its kind), -F and -T gives the request body");
  // Either speed option sets the other's default.
  if (opt.speedLimit > 0 && opt.speedTimeMs == 0) opt.speedTimeMs = 30000;
  // So -Y 100 alone is measured over 30000 ms, and -y 5 alone gives 5000 ms with a limit of 1 byte
  // a second. With neither option both fields stay 0.
  if (opt.speedTimeMs > 0 && opt.speedLimit == 0) opt.speedLimit = 1;
  return opt;
}

// Shared by --help, which prints it with these line breaks, and by the manual page, which joins
// the lines with spaces. It must therefore read well both ways and keep its final line feed.
const char* const kUsageSummary =
    "Fetches each URL in turn over one connection object and writes the\n"
    "response bodies to standard output. A URL is http or https (a bare\n"
    "host name is http); its fragment (from '#' on) is not sent.\n";

// Also used by both texts. "The last failure" is what the program's main loop does: a later
// failing address replaces the status of an earlier one, and a later success does not reset it.
const char* const kExitStatusSummary =
    "Exit status: 0 when every transfer completed (whatever the HTTP status\n"
    "unless -f is given); otherwise that of the last failure: 1 unsupported\n"
    "scheme or another failure, 2 bad command line, 3 bad address,\n"
    "6 host not found, 7 could not connect, 18 body cut short, 22 status\n"
    ">= 400 with -f, 23 cannot write the output, 26 cannot read a file to\n"
    "send, 28 timed out, 33 cannot continue the file at the -C offset,\n"
    "35 TLS handshake failed, 47 more redirects than --max-redirs, 52\n"
    "the server closed without replying, 56 receive failure or refused by\n"
    "a proxy, 58 the client certificate or its key cannot be used, 60\n"
    "certificate not verified, 61 a compressed body that does not decode\n"
    "or comes in another coding (--compressed), 63 a body larger than\n"
    "--max-filesize, 65 a body from standard input that a redirect would\n"
    "send again (-T - -L), 77 the --cacert file cannot be read, 90 the\n"
    "server's public key is not pinned (--pinnedpubkey).\n";

// Copies the descriptive columns and leaves out apply, so the readers of the table cannot change
// options. The pointers refer to string literals and stay valid after the call.
std::vector<OptionHelp> OptionHelpRows() {
  std::vector<OptionHelp> rows;
  for (const OptionRow& row : kOptions) rows.push_back({row.shortName, row.longName, row.valueName, row.help});
  return rows;
}

std::string UsageText() {
  // A left part must be shorter than 24 characters to share its line, which leaves at least two
  // blanks before the help. "  -X, --request METHOD" has 22 and gets 3 blanks; one of 24 or more
  // gets a line to itself.
  constexpr size_t kHelpColumn = 25;
  std::string text = std::string("Usage: pxfetch [options] URL...\n") + kUsageSummary + "\n";
  for (const OptionHelp& row : OptionHelpRows()) {
    // Options without a short name get four blanks in place of "-X, ", so the long names line up.
    std::string left = std::string("  ") + (row.shortName ? std::string(row.shortName) + ", " : "    ") +
                       row.longName;
    if (row.valueName != nullptr) left += std::string(" ") + row.valueName;
    // A long left column puts the help on the next line.
    text += left.size() < kHelpColumn - 1 ? left + std::string(kHelpColumn - left.size(), ' ')
                                          : left + "\n" + std::string(kHelpColumn, ' ');
    // A line break inside the help text is followed by 25 blanks, which keeps the continuation
    // lines under the first; the table must therefore not indent them itself.
    text += pxnet::ReplaceString(row.help, "\n", "\n" + std::string(kHelpColumn, ' ')) + "\n";
  }
  return text + "\n" + kExitStatusSummary;
}

}  // namespace pxfetch
