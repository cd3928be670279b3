// THTTPClient, the face of a connection object (http_connection.h):
// each setting and result is the connection's, and each call is the
// connection's call.
#include <ostream>

#include "http_connection.h"
#include "pxnet/httpclient.h"

namespace pxnet {

THTTPClient::THTTPClient() : FConnection(std::make_unique<THTTPConnection>()) {
  // The socket is given this face as its owner, not the connection behind it.
  FConnection->FSock->SetOwner(this);
  // HTTPMethod writes the face's timeout over the connection's at each call, so the face has to
  // start from the connection's default or the first call would lose it.
  FTimeout = FConnection->FTimeout;
  FTargetPort = FConnection->FTargetPort;
}

// Destroying the connection needs its complete type, which http_connection.h provides here.
THTTPClient::~THTTPClient() = default;

// The settings kept as a TNetClient go to the connection for the call,
// and the target it chose comes back.
bool THTTPClient::HTTPMethod(const std::string& Method, const std::string& URL) {
  THTTPConnection& C = *FConnection;
  // These four are copied at the start of each call: a change made between calls counts from the
  // next one, and one made during a call does not reach the connection until then.
  C.FTimeout = FTimeout;
  C.FIPInterface = FIPInterface;
  C.FUserName = FUserName;
  C.FPassword = FPassword;
  const bool Result = C.HTTPMethod(Method, URL);
  // The target is copied back after a failed call too, so the caller can see which host and port
  // the connection was left with.
  FTargetHost = C.FTargetHost;
  FTargetPort = C.FTargetPort;
  return Result;
}

void THTTPClient::Clear() { FConnection->Clear(); }
void THTTPClient::DecodeStatus(const std::string& Value) { FConnection->DecodeStatus(Value); }
std::string THTTPClient::HeaderValue(const std::string& Name) const { return FConnection->HeaderValue(Name); }
std::vector<std::string> THTTPClient::HeaderValues(const std::string& Name) const {
  return FConnection->HeaderValues(Name);
}
void THTTPClient::SetBodyStream(std::ostream& Stream) { FConnection->SetBodyStream(Stream); }
bool THTTPClient::ContentDecoded() const { return FConnection->ContentDecoded(); }
void THTTPClient::AddResolve(const std::string& Host, const std::string& Port, const std::string& Address) {
  FConnection->AddResolve(Host, Port, Address);
}
void THTTPClient::AddCookieFileText(const std::string& Text) { FConnection->AddCookieFileText(Text); }
std::string THTTPClient::CookieFileText() const { return FConnection->CookieFileText(); }
bool THTTPClient::LoadCookieFile(const std::string& Path) { return FConnection->LoadCookieFile(Path); }
bool THTTPClient::SaveCookieFile(const std::string& Path) const { return FConnection->SaveCookieFile(Path); }
bool THTTPClient::ReplaceRequestLine(const std::string& Name, const std::string& Value) {
  return FConnection->ReplaceRequestLine(Name, Value);
}
bool THTTPClient::DropRequestLine(const std::string& Name) { return FConnection->DropRequestLine(Name); }

// The connection keeps ownership of the socket; the caller must not delete it.
TTCPBlockSocket* THTTPClient::Sock() const { return FConnection->FSock.get(); }
// One list serves both directions: the caller's request lines are in it before a call and the
// reply's lines after it. Whoever needs the reply's lines has to read them before the next call.
TStringList& THTTPClient::Headers() { return FConnection->FHeaders; }
const TStringList& THTTPClient::Trailers() const { return FConnection->FTrailer; }
// Shared both ways like Headers(): its content is the request body when a call starts, and the
// reply's body is read from it afterwards, as HttpGetText does.
TMemoryStream& THTTPClient::Document() { return FConnection->FDocument; }
// While redirects are followed, a wrapper stands in for this sink and the one set before the call
// is put back at the end. A sink set from a callback during such a call is therefore lost.
void THTTPClient::SetBodySink(TBodySink Sink) { FConnection->FBodySink = std::move(Sink); }
void THTTPClient::ClearBodySink() { FConnection->FBodySink = nullptr; }
bool THTTPClient::HasBodySink() const { return static_cast<bool>(FConnection->FBodySink); }
void THTTPClient::SetBodySource(TBodySource Source, int64_t Length) {
  FConnection->FBodySource = std::move(Source);
  // Every negative length is stored as -1, so -5 and -1 mean the same to the connection. 0 stays a
  // length of its own.
  FConnection->FBodySourceLength = Length < 0 ? -1 : Length;
}
// The length stays behind, but SetBodySource sets both together, so the next source does not
// inherit it.
void THTTPClient::ClearBodySource() { FConnection->FBodySource = nullptr; }
bool THTTPClient::HasBodySource() const { return static_cast<bool>(FConnection->FBodySource); }
int64_t THTTPClient::MaxDocumentSize() const { return FConnection->FMaxDocumentSize; }
void THTTPClient::SetMaxDocumentSize(int64_t v) { FConnection->FMaxDocumentSize = v; }
bool THTTPClient::DecodeContent() const { return FConnection->FDecodeContent; }
void THTTPClient::SetDecodeContent(bool v) { FConnection->FDecodeContent = v; }
int64_t THTTPClient::MaxDecodeRatio() const { return FConnection->FMaxDecodeRatio; }
void THTTPClient::SetMaxDecodeRatio(int64_t v) { FConnection->FMaxDecodeRatio = v; }
bool THTTPClient::DecodeRedirectBodies() const { return FConnection->FDecodeRedirectBodies; }
void THTTPClient::SetDecodeRedirectBodies(bool v) { FConnection->FDecodeRedirectBodies = v; }
// The callback gets the bytes received and their total, then the bytes sent and their total; the
// received total is -1 when the body has a transfer encoding other than identity. Returning false
// stops the transfer, and during an upload that closes the socket at once.
void THTTPClient::SetProgress(TProgress Progress) { FConnection->FProgress = std::move(Progress); }
// Without a callback ReportProgress answers true, so the transfer runs on.
void THTTPClient::ClearProgress() { FConnection->FProgress = nullptr; }
bool THTTPClient::HasProgress() const { return static_cast<bool>(FConnection->FProgress); }
void THTTPClient::ClearResolves() { FConnection->FResolves.clear(); }
// This is the list itself, not a copy, and the caller may edit it. An edit reaches the jar when
// the connection next takes the list's changes, for example while it composes a request's Cookie
// line, and publishing the jar can then rewrite the list.
TStringList& THTTPClient::Cookies() { return FConnection->FCookies; }
const std::string& THTTPClient::MimeType() const { return FConnection->FMimeType; }
void THTTPClient::SetMimeType(const std::string& v) {
  FConnection->FMimeType = v;
  // The type is now the caller's own, no longer one left by a reply, so the mark has to go with
  // the old value.
  FConnection->FMimeTypeFromReply = false;
}
const std::string& THTTPClient::Protocol() const { return FConnection->FProtocol; }
void THTTPClient::SetProtocol(const std::string& v) { FConnection->FProtocol = v; }
bool THTTPClient::KeepAlive() const { return FConnection->FKeepAlive; }
void THTTPClient::SetKeepAlive(bool v) { FConnection->FKeepAlive = v; }
int THTTPClient::KeepAliveTimeout() const { return FConnection->FKeepAliveTimeout; }
void THTTPClient::SetKeepAliveTimeout(int v) { FConnection->FKeepAliveTimeout = v; }
bool THTTPClient::Status100() const { return FConnection->FStatus100; }
void THTTPClient::SetStatus100(bool v) { FConnection->FStatus100 = v; }
int THTTPClient::Expect100Timeout() const { return FConnection->FExpect100Timeout; }
void THTTPClient::SetExpect100Timeout(int v) { FConnection->FExpect100Timeout = v; }
const std::string& THTTPClient::ProxyHost() const { return FConnection->FProxyHost; }
void THTTPClient::SetProxyHost(const std::string& v) { FConnection->FProxyHost = v; }
const std::string& THTTPClient::ProxyPort() const { return FConnection->FProxyPort; }
void THTTPClient::SetProxyPort(const std::string& v) { FConnection->FProxyPort = v; }
const std::string& THTTPClient::ProxyUser() const { return FConnection->FProxyUser; }
void THTTPClient::SetProxyUser(const std::string& v) { FConnection->FProxyUser = v; }
const std::string& THTTPClient::ProxyPass() const { return FConnection->FProxyPass; }
void THTTPClient::SetProxyPass(const std::string& v) { FConnection->FProxyPass = v; }
// When redirects are followed, this is the status of the last hop tried, not of the first reply.
int THTTPClient::ResultCode() const { return FConnection->FResultCode; }
const std::string& THTTPClient::ResultString() const { return FConnection->FResultString; }
const std::string& THTTPClient::UserAgent() const { return FConnection->FUserAgent; }
void THTTPClient::SetUserAgent(const std::string& v) { FConnection->FUserAgent = v; }
int64_t THTTPClient::DownloadSize() const { return FConnection->FDownloadSize; }
int64_t THTTPClient::UploadSize() const { return FConnection->FUploadSize; }
int64_t THTTPClient::RangeStart() const { return FConnection->FRangeStart; }
// Every hop of a redirect chain gets the range set here again, since LoadHop restores it before
// each further request.
void THTTPClient::SetRangeStart(int64_t v) { FConnection->FRangeStart = v; }
int64_t THTTPClient::RangeEnd() const { return FConnection->FRangeEnd; }
void THTTPClient::SetRangeEnd(int64_t v) { FConnection->FRangeEnd = v; }
int THTTPClient::Deadline() const { return FConnection->FDeadline; }
// A redirect chain turns the setting into its time budget once, at its start. A value set while it
// runs counts from the next call.
void THTTPClient::SetDeadline(int v) { FConnection->FDeadline = v; }
bool THTTPClient::AddPortNumberToHost() const { return FConnection->FAddPortNumberToHost; }
void THTTPClient::SetAddPortNumberToHost(bool v) { FConnection->FAddPortNumberToHost = v; }
// A redirect chain puts the caller's changes back when it ends, so they are still there for later
// calls until they are dropped.
void THTTPClient::ClearRequestLineChanges() { FConnection->FRequestLineChanges.Clear(); }
int THTTPClient::MaxHeaderLineLength() const { return FConnection->FMaxHeaderLineLength; }
void THTTPClient::SetMaxHeaderLineLength(int v) { FConnection->FMaxHeaderLineLength = v; }
int THTTPClient::MaxHeaderBlockSize() const { return FConnection->FMaxHeaderBlockSize; }
void THTTPClient::SetMaxHeaderBlockSize(int v) { FConnection->FMaxHeaderBlockSize = v; }
int THTTPClient::MaxHeaderLines() const { return FConnection->FMaxHeaderLines; }
void THTTPClient::SetMaxHeaderLines(int v) { FConnection->FMaxHeaderLines = v; }
int THTTPClient::MaxInterimReplies() const { return FConnection->FMaxInterimReplies; }
void THTTPClient::SetMaxInterimReplies(int v) { FConnection->FMaxInterimReplies = v; }
int THTTPClient::MaxChunkLineLength() const { return FConnection->FMaxChunkLineLength; }
void THTTPClient::SetMaxChunkLineLength(int v) { FConnection->FMaxChunkLineLength = v; }
bool THTTPClient::FollowRedirects() const { return FConnection->FFollowRedirects; }
void THTTPClient::SetFollowRedirects(bool v) { FConnection->FFollowRedirects = v; }
int THTTPClient::MaxRedirects() const { return FConnection->FMaxRedirects; }
// A negative limit is stored as 0, and MaxRedirects() then returns 0, not the number given.
void THTTPClient::SetMaxRedirects(int v) { FConnection->FMaxRedirects = v < 0 ? 0 : v; }
// A redirect chain sets this before each hop is sent, so after a failure it names the address that
// was being tried.
const std::string& THTTPClient::EffectiveURL() const { return FConnection->FEffectiveURL; }
// A redirect counts once the chain has accepted its target: one that is refused leaves the number
// as it was.
int THTTPClient::RedirectCount() const { return FConnection->FRedirectCount; }
// The chain's reason for refusing the next hop; the call that fails for it reports the same text
// as its error.
const std::string& THTTPClient::RedirectFailure() const { return FConnection->FRedirectFailure; }

// Response is left untouched when the call fails. The status code is not looked at here, so true
// does not by itself mean a status of 200.
bool HttpGetText(const std::string& URL, TStringList& Response) {
  THTTPClient Http;
  const bool Result = Http.HTTPMethod("GET", URL);
  if (Result) {
    // The document is rewound so that the text is loaded from its first byte, wherever the
    // transfer left the position.
    Http.Document().Seek(0);
    Response.LoadFromStream(Http.Document());
  }
  return Result;
}

}  // namespace pxnet
