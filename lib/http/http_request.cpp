// The request value and its head: the library's own header lines, each
// as the request's lines have it, in wire order.
#include <algorithm>
#include <string_view>
#include <vector>

#include "http_request_head.h"
#include "pxnet/codec.h"
#include "pxnet/httpclient.h"
#include "pxnet/iptext.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// A header name is a token: letters, digits and !#$%&'*+-.^_`|~.
bool IsHeaderToken(const std::string& Name) {
  static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !Name.empty() && std::all_of(Name.begin(), Name.end(), [](char C) {
    return (C >= '0' && C <= '9') || (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') ||
           kSymbols.find(C) != std::string_view::npos;
  });
}

// The request line's target: the whole address for a proxy, "*" for the
// server as a whole.
std::string RequestLineTarget(const TRequestTarget& Target, const std::string& HostText,
                              bool ThroughProxy) {
  std::string URI = Target.URI;
  if (ThroughProxy) URI = Target.Prot + "://" + HostText + ":" + Target.Port + URI;
  if (URI == "/*") URI = "*";
  return URI;
}

}  // namespace

bool THTTPHeaderLines::Set(const std::string& Name, const std::string& Value) {
  return Change(Name, Value, false);
}

bool THTTPHeaderLines::Drop(const std::string& Name) { return Change(Name, "", true); }

// Refused unless the line stays one header line.
bool THTTPHeaderLines::Change(const std::string& Name, const std::string& Value, bool Drop) {
  if (!IsHeaderToken(Name) || HasLineBreakingByte(Value)) return false;
  Remove(Name);
  FLines.push_back({Name, Value, Drop});
  return true;
}

void THTTPHeaderLines::Remove(std::string_view Name) {
  std::erase_if(FLines, [&](const TLine& L) { return SameTextNoCase(L.Name, Name); });
}

const THTTPHeaderLines::TLine* THTTPHeaderLines::Find(std::string_view Name) const {
  for (const TLine& L : FLines) {
    if (SameTextNoCase(L.Name, Name)) return &L;
  }
  return nullptr;
}

bool AsksForContinue(const THTTPRequest& Request, const THTTPRequestSettings& Settings) {
  return Settings.Status100 && Request.HasBody() && Settings.Protocol == "1.1";
}

TRequestTarget SplitRequestTarget(const std::string& Address) {
  const TURLParts Parts = ParseURL(Address);
  TRequestTarget T;
  T.Prot = Parts.Prot;
  T.User = DecodeURL(Parts.User);
  T.Pass = DecodeURL(Parts.Pass);
  T.Host = Parts.Host;
  T.Port = Parts.Port;
  T.URI = Parts.URI;
  T.Https = UpperCase(T.Prot) == "HTTPS";
  T.HostIsIP6 = IsIP6(T.Host);
  return T;
}

// The generated lines go in front of the extra ones, in wire order, each
// one as the request's own lines have it.
TStringList ComposeRequestLines(const THTTPRequest& Request, const TRequestTarget& Target,
                                const THTTPRequestSettings& S,
                                const std::vector<std::string>& ExtraLines) {
  const std::vector<THTTPHeaderLines::TLine>& Own = Request.Headers().Lines();
  const bool Sending = Request.HasBody();
  const std::string HostText = Target.HostIsIP6 ? "[" + Target.Host + "]" : Target.Host;
  const std::string URI = RequestLineTarget(Target, HostText, S.ThroughProxy);

  TStringList Block;
  // Room for every line the library may write, the request's own, the
  // extra ones and the empty line that ends the block.
  Block.Reserve(static_cast<int>(14 + Own.size() + ExtraLines.size()));
  std::vector<bool> Placed(Own.size());
  const auto Generated = [&](std::string_view Name, std::string_view Value) {
    if (const THTTPHeaderLines::TLine* L = Request.Headers().Find(Name)) {
      Placed[static_cast<size_t>(L - Own.data())] = true;
      if (!L->Drop) Block.Add(L->Name + ": " + L->Value);
      return;
    }
    std::string Line;
    Line.reserve(Name.size() + 2 + Value.size());
    Line.append(Name).append(": ").append(Value);
    Block.Add(std::move(Line));
  };
  if (S.Protocol == "0.9")
    Block.Add(UpperCase(Request.Method()) + " " + URI);
  else
    Block.Add(UpperCase(Request.Method()) + " " + URI + " HTTP/" + S.Protocol);
  // The port is compared with "80" whatever the scheme.
  if (S.AddPortNumberToHost && Target.Port != "80")
    Generated("Host", HostText + ":" + Target.Port);
  else
    Generated("Host", HostText);
  if (S.ThroughProxy && !S.ProxyUser.empty())
    Generated("Proxy-Authorization", "Basic " + EncodeBase64(S.ProxyUser + ":" + S.ProxyPass));
  if (!Target.User.empty())
    Generated("Authorization", "Basic " + EncodeBase64(Target.User + ":" + Target.Pass));
  const std::string_view Connection = S.ThroughProxy ? "Proxy-Connection" : "Connection";
  if (S.KeepAlive) {
    Generated("Keep-Alive", std::to_string(S.KeepAliveTimeout));
    Generated(Connection, "keep-alive");
  } else {
    Generated(Connection, "close");
  }
  if (!S.Cookie.empty()) Generated("Cookie", S.Cookie);
  if (Request.RangeStart() > 0 || Request.RangeEnd() > 0) {
    std::string Range = "bytes=" + std::to_string(Request.RangeStart()) + "-";
    if (Request.RangeEnd() >= Request.RangeStart()) Range += std::to_string(Request.RangeEnd());
    Generated("Range", Range);
  }
  if (!S.UserAgent.empty()) Generated("User-Agent", S.UserAgent);
  if (S.DecodeContent) Generated("Accept-Encoding", "deflate, gzip");
  if (Sending) {
    if (!Request.ContentType().empty()) Generated("Content-Type", Request.ContentType());
    if (Request.BodyLength() >= 0)
      Generated("Content-Length", std::to_string(Request.BodyLength()));
    else
      Generated("Transfer-Encoding", "chunked");
  }
  if (AsksForContinue(Request, S)) Generated("Expect", "100-continue");
  // A line set that the library did not write this time still goes out.
  for (size_t i = 0; i < Own.size(); ++i) {
    if (!Placed[i] && !Own[i].Drop) Block.Add(Own[i].Name + ": " + Own[i].Value);
  }

  for (const std::string& Line : ExtraLines) Block.Add(Line);
  if (!Block[Block.Count() - 1].empty()) Block.Add("");
  return Block;
}

std::string RequestHeadBytes(const TStringList& Lines, const std::string& Protocol) {
  if (Protocol == "0.9") return (Lines.Count() > 0 ? Lines[0] : std::string()) + "\r\n";
  return Lines.Text();
}

std::string ComposeRequestHead(const THTTPRequest& Request, const THTTPRequestSettings& Settings) {
  TRequestTarget Target = SplitRequestTarget(Request.Address());
  if (Target.User.empty()) {
    Target.User = Settings.UserName;
    Target.Pass = Settings.Password;
  }
  return RequestHeadBytes(ComposeRequestLines(Request, Target, Settings, {}), Settings.Protocol);
}

}  // namespace pxnet
