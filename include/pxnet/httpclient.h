// The HTTP/1.x client object and its one-call GET.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pxnet/blocksock.h"
#include "pxnet/export.h"
#include "pxnet/http_reply_grammar.h"
#include "pxnet/http_request.h"
#include "pxnet/textutil.h"

namespace pxnet {

// The connection and the transactions on it (private to the library).
class THTTPConnection;

// The small base of protocol clients: target, local interface, time-out
// and credentials.
class PXNET_API TNetClient {
 public:
  TNetClient() = default;
  virtual ~TNetClient() = default;

  const std::string& TargetHost() const { return FTargetHost; }
  void SetTargetHost(const std::string& v) { FTargetHost = v; }
  const std::string& TargetPort() const { return FTargetPort; }
  void SetTargetPort(const std::string& v) { FTargetPort = v; }
  const std::string& IPInterface() const { return FIPInterface; }
  void SetIPInterface(const std::string& v) { FIPInterface = v; }
  int Timeout() const { return FTimeout; }
  void SetTimeout(int v) { FTimeout = v; }
  const std::string& UserName() const { return FUserName; }
  void SetUserName(const std::string& v) { FUserName = v; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& v) { FPassword = v; }

 protected:
  std::string FTargetHost = "127.0.0.1";
  std::string FTargetPort = "0";
  std::string FIPInterface = "0.0.0.0";
  int FTimeout = 5000;
  std::string FUserName;
  std::string FPassword;
};

class PXNET_API THTTPClient : public TNetClient {
 public:
  THTTPClient();
  ~THTTPClient() override;

  // Empties Headers() and Document(), drops the body source, and sets
  // the MIME type back to "text/html" and the range back to none.
  void Clear();
  void DecodeStatus(const std::string& Value);
  // One transaction; true when status, headers and body arrived without a
  // socket error. The HTTP status is in ResultCode. A server that answers
  // before the request's body is whole and closes the connection with the
  // rest unread (a 413, say) fails the send; its reply, when it has begun
  // to arrive by then, is read and is the result.
  //
  // Once the reply has begun, Headers(), Document() and MimeType() hold
  // the reply (the whole of it, or what came before a failure). The next
  // HTTPMethod never sends those as its request, with or without Clear()
  // between: the reply's header lines are left out of it, the reply's
  // body and type too unless the caller wrote to Document() or called
  // SetMimeType since; header lines the caller added to Headers() after
  // the reply are sent. A transaction that fails before its reply begins
  // (a failed connect or send) leaves the request block it composed in
  // Headers() and its body in Document().
  //
  // An exception thrown by a callback of the caller's (the progress
  // callback, the body sink or source, the socket's hooks) ends the
  // transaction: the connection, in a state no one knows, is closed, and
  // the exception reaches the caller of HTTPMethod. The client stays
  // usable; the next call connects afresh.
  bool HTTPMethod(const std::string& Method, const std::string& URL);

  // The value of the first response header named Name (letter case
  // ignored), trimmed; empty when there is none. HeaderValues gives every
  // one, in order. Only the final reply's header lines count, never an
  // interim reply's or the trailer's.
  std::string HeaderValue(const std::string& Name) const;
  std::vector<std::string> HeaderValues(const std::string& Name) const;

  TTCPBlockSocket* Sock() const;
  // The request's extra header lines before HTTPMethod; after it the
  // reply's: each interim (1xx but 101) reply as it came, its status line,
  // header lines and empty line, then the final status line and header
  // lines, unfolded, and the empty line that ends them.
  TStringList& Headers();
  // The fields of a chunked body's trailer, as they came. They are kept
  // apart: cookies, redirects, the framing and the decoding never read
  // them, nor HeaderValue.
  const TStringList& Trailers() const;
  // The request body before HTTPMethod; the response body after it, held
  // whole, at most MaxDocumentSize bytes, unless a body sink is set.
  TMemoryStream& Document();

  // Where the response body goes instead of Document(): each piece is
  // handed to the sink as it arrives, from a buffer the client reuses, and
  // Document() stays empty. The sink returns false to take no more, which
  // fails the transaction with WSAECONNABORTED (10053) and closes the
  // connection. The sink stays set across Clear() and transactions.
  using TBodySink = TBlockSocket::TDataSink;
  void SetBodySink(TBodySink Sink);
  // The body written to Stream, which must outlive the transactions; a
  // write that fails refuses the rest.
  void SetBodyStream(std::ostream& Stream);
  void ClearBodySink();
  bool HasBodySink() const;

  // Where the request body comes from instead of Document(), for bodies
  // that need not sit in memory whole. The source fills Buffer with up to
  // Size bytes and returns how many, 0 at the end, or -1 to stop, which
  // fails the transaction with WSAECONNABORTED (10053). With a Length of
  // 0 or more the request says Content-Length and the source must give
  // that many bytes (fewer fail the transaction with WSAEINVAL); with -1
  // the body goes chunked, which needs protocol "1.1" (else the request
  // is refused with WSAEINVAL before anything is sent). The body leaves
  // piece by piece under the same time limits, bandwidth limit and stop
  // flag as any send. The source serves until Clear() or ClearBodySource.
  using TBodySource = THTTPRequest::TBodySource;
  void SetBodySource(TBodySource Source, int64_t Length = -1);
  void ClearBodySource();
  bool HasBodySource() const;
  // Largest body Document() holds, in bytes (default 1 GiB; 0 or less: no
  // limit). A longer body fails the transaction with WSAENOBUFS (10055);
  // what was read up to the bound stays in Document().
  int64_t MaxDocumentSize() const;
  void SetMaxDocumentSize(int64_t v);
  // Content decoding, off by default. When on, the request says
  // "Accept-Encoding: deflate, gzip" (a generated line, which
  // ReplaceRequestLine and DropRequestLine change like the others), and a
  // body whose Content-Encoding is gzip, x-gzip or deflate (with the zlib
  // wrapper or raw) reaches the sink or Document() decoded; gzip members
  // one after the other are all decoded. A body of identity or no coding
  // passes as it came. MaxDocumentSize bounds the decoded size;
  // DownloadSize stays the bytes that came. A body that is not the coding
  // it claims, that ends inside its compressed stream, or that comes in
  // another coding (or several) fails the transaction with WSAEPROTOTYPE
  // (10041), LastErrorDesc saying which. (A caller that takes other
  // codings itself leaves decoding off and sends its own Accept-Encoding.)
  bool DecodeContent() const;
  void SetDecodeContent(bool v);
  // True once the body of the reply being read (or last read) is decoded;
  // known by its first piece.
  bool ContentDecoded() const;
  // How many times its compressed size a decoded body may grow, measured
  // as the body comes: once the decoded bytes pass MaxDecodeRatio times
  // the compressed bytes taken so far plus 1 MiB, the transaction fails
  // with WSAENOBUFS (10055), so that a small compressed body cannot fill
  // memory or a disk. The allowance keeps a body that compresses very
  // well only in part (a long run of zeros, then data that does not
  // compress) from being refused for that part. Default 1000; 0: no bound.
  int64_t MaxDecodeRatio() const;
  void SetMaxDecodeRatio(int64_t v);
  // Whether the body of a redirect (301, 302, 303, 307 or 308 with a
  // Location) is decoded like any other (default true). A caller that
  // follows redirects itself turns it off: such a body is not read by
  // anyone, and one that does not decode must not fail the redirect. With
  // FollowRedirects on, the body of a reply that is followed is never
  // decoded.
  bool DecodeRedirectBodies() const;
  void SetDecodeRedirectBodies(bool v);
  // Called as body bytes move either way: the response body's bytes so
  // far (as they came, before any decoding) and its announced length or
  // -1, and the request body's bytes sent and its length or -1 (chunked).
  // Returning false stops the transfer: the transaction fails with
  // WSAECONNABORTED (10053) and the connection is closed, not kept. The
  // callback stays set across Clear() and transactions.
  using TProgress = std::function<bool(int64_t DownNow, int64_t DownTotal, int64_t UpNow, int64_t UpTotal)>;
  void SetProgress(TProgress Progress);
  void ClearProgress();
  bool HasProgress() const;
  // Connects to Address, without a lookup, whenever the client itself
  // connects to Host (letter case ignored) on Port: the origin, or a
  // plain HTTP proxy; not the origin behind a tunnel or SOCKS proxy,
  // which the proxy reaches. The request still names Host, and TLS
  // sends and checks that name. A later entry for Host and Port wins.
  void AddResolve(const std::string& Host, const std::string& Port, const std::string& Address);
  void ClearResolves();
  // The cookies, a "name=value" line each. A cookie a reply sets is kept
  // as RFC 6265 has it: for the host that set it, or with a Domain
  // attribute for that domain and its subdomains (a Domain that does not
  // cover the host, or is a public suffix such as "co.uk" other than the
  // host itself, refuses the cookie), for its Path (by default the
  // request's directory), Secure ones over https only (an http reply
  // cannot set one), until it expires. One cookie is one name (letter
  // case kept), domain and path: a later one of the same three replaces
  // it. A request carries those that match its host, path and scheme,
  // longer paths first, then older ones first. Public suffixes come from
  // libpsl's built-in list; a build without libpsl (Windows) only refuses
  // a Domain of a single label, such as "com".
  // The list is kept in step with the cookies: a line the caller removes
  // forgets its cookie, a changed value changes it, and a line the caller
  // adds has no scope and goes with every request, before the others.
  // Clear() leaves the cookies alone.
  TStringList& Cookies();
  // The cookies as a cookie file of the Netscape form: one line each of
  // seven TAB-separated fields (domain, a leading "." and TRUE when
  // subdomains share the cookie, path, secure TRUE/FALSE, expiry in
  // seconds since 1970 or 0 for a session cookie, name, value), with the
  // mark "#HttpOnly_" in front of the domain of an HttpOnly cookie.
  // AddCookieFileText takes such a text: each line keeps every field, a
  // later line of the same name, domain and path takes the place of an
  // earlier one, and lines that are comments, malformed or of cookies
  // already expired are skipped. CookieFileText writes every cookie that
  // belongs to a host with all its fields; the lines the caller added to
  // Cookies() belong to none and are left out, as is a cookie whose name
  // or value holds a TAB, CR or LF, which the form cannot carry.
  void AddCookieFileText(const std::string& Text);
  std::string CookieFileText() const;
  // The same with a file; false when it cannot be read or written whole.
  // SaveCookieFile writes a new file beside the old one and renames it
  // over it, so that a write that fails (a full disk, a file-size limit)
  // leaves the old file whole; the new file keeps the old one's
  // permissions, and a file that did not exist is made readable by its
  // owner alone (0600). A symbolic link stays and the file it leads to
  // is replaced; a device or pipe is written to as it is.
  bool LoadCookieFile(const std::string& Path);
  bool SaveCookieFile(const std::string& Path) const;
  const std::string& MimeType() const;
  void SetMimeType(const std::string& v);
  // "1.0" (default) or "1.1"; "0.9" sends a request line without version
  // and reads a reply without status line as all body (code 0). Otherwise
  // a reply that does not begin with a status line fails with
  // WSAEPROTONOSUPPORT (10043), as does one with a CR inside a status,
  // header, chunk or trailer line (a CR is part of a line end only right
  // before its LF). A body read until the connection ends is whole when
  // the peer closes it, not when it resets it (10054).
  const std::string& Protocol() const;
  void SetProtocol(const std::string& v);
  bool KeepAlive() const;
  void SetKeepAlive(bool v);
  int KeepAliveTimeout() const;
  void SetKeepAliveTimeout(int v);
  // With Status100 and protocol "1.1" a request with a body says
  // "Expect: 100-continue" and sends the body once "100 Continue" comes;
  // a final reply in its place (417, 413, a redirect ...) is the reply,
  // and the body is not sent.
  bool Status100() const;
  void SetStatus100(bool v);
  // How long the body waits for that interim reply, in milliseconds
  // (default 1000): a server that has said nothing by then gets the body
  // anyway, and its reply is read as usual (a late "100 Continue" is
  // skipped). 0 or less: the body waits as long as a read may (Timeout).
  int Expect100Timeout() const;
  void SetExpect100Timeout(int v);
  const std::string& ProxyHost() const;
  void SetProxyHost(const std::string& v);
  const std::string& ProxyPort() const;
  void SetProxyPort(const std::string& v);
  const std::string& ProxyUser() const;
  void SetProxyUser(const std::string& v);
  const std::string& ProxyPass() const;
  void SetProxyPass(const std::string& v);
  int ResultCode() const;
  const std::string& ResultString() const;
  const std::string& UserAgent() const;
  void SetUserAgent(const std::string& v);
  int64_t DownloadSize() const;
  int64_t UploadSize() const;
  // Byte positions, 64-bit so that a range may lie beyond 2 GiB.
  int64_t RangeStart() const;
  void SetRangeStart(int64_t v);
  int64_t RangeEnd() const;
  void SetRangeEnd(int64_t v);
  // The most one HTTPMethod may take, in milliseconds (0: no limit). Every
  // wait of the transaction (connect, TLS handshake, reads, sends) gets at
  // most the time left; when it runs out the transaction fails with
  // WSAETIMEDOUT (10060) and the connection is not reused. Timeout still
  // bounds each single read. HTTPMethod sets the socket's wait deadline
  // (TBlockSocket::SetWaitDeadline) and puts back the one before it (none
  // unless the caller set one) when it returns. All the limits are listed
  // in pxnet/time_budget.h.
  int Deadline() const;
  void SetDeadline(int v);
  bool AddPortNumberToHost() const;
  void SetAddPortNumberToHost(bool v);

  // The header lines the client composes itself (Host, Authorization,
  // Proxy-Authorization, Keep-Alive, Connection, Proxy-Connection, Cookie,
  // Range, User-Agent, Accept-Encoding, Content-Type, Content-Length,
  // Expect), changed by name, letter case ignored. ReplaceRequestLine
  // sends "Name: Value" (Name as given) where the generated line of that
  // name would go, or after the generated lines when this request has
  // none of that name; DropRequestLine leaves the generated line out. A later change of a
  // name takes the place of an earlier one. Changing Expect also means the
  // body is sent without waiting for "100 Continue". Lines added to
  // Headers() are not affected, and Content-Length and the body sent stay
  // the caller's responsibility once changed. The changes are settings:
  // they stay across Clear() and transactions until
  // ClearRequestLineChanges(). A Name that is not a header token, or a
  // Value with CR, LF or NUL, is refused: false, and nothing changes. With
  // no change set the request is the one the client always composes.
  bool ReplaceRequestLine(const std::string& Name, const std::string& Value);
  bool DropRequestLine(const std::string& Name);
  void ClearRequestLineChanges();

  // Bounds on what a server can make the client hold; beyond any of them
  // the transaction fails with WSAENOBUFS (10055). 0 means no bound.
  // One response header line, in bytes, its line end not counted.
  int MaxHeaderLineLength() const;
  void SetMaxHeaderLineLength(int v);
  // The header block (or a chunked body's trailer), in bytes and in lines.
  int MaxHeaderBlockSize() const;
  void SetMaxHeaderBlockSize(int v);
  int MaxHeaderLines() const;
  void SetMaxHeaderLines(int v);
  // Interim 1xx replies before the final one.
  int MaxInterimReplies() const;
  void SetMaxInterimReplies(int v);
  // One chunk-size line, extensions included.
  int MaxChunkLineLength() const;
  void SetMaxChunkLineLength(int v);

  // Following redirects, off by default: then one HTTPMethod is one
  // transaction. With it on, HTTPMethod follows a 301, 302, 303, 307 or
  // 308 reply with a Location to where it leads (pxnet/redirects.h), at
  // most MaxRedirects times (default 20; one more fails with WSAELOOP,
  // 10062), over http and https only (another scheme, or a Location
  // that is no address, fails with WSAEINVAL, 10022); RedirectFailure
  // then says why. 301 and 302 turn a POST into a GET without body, 303
  // turns any method but HEAD into one, 307 and 308 keep method and
  // body: a body from Document() goes again, a body source cannot be
  // rewound, so such a reply is the last one and HTTPMethod returns with
  // it. Where a hop leaves the origin of the address given, the request
  // goes without the credentials of that address or of UserName and
  // Password, without the Authorization and Cookie lines of Headers(),
  // and without changed Authorization, Cookie and Host lines; the
  // client's own cookies go where they belong as ever. Headers(),
  // Document(), the range and MimeType of the request serve every hop.
  // The body of a reply that is followed does not reach the body sink
  // (without one, Document() holds it until the next reply). Deadline
  // bounds the whole chain. Afterwards Headers(), Document() and
  // ResultCode hold the last reply.
  bool FollowRedirects() const;
  void SetFollowRedirects(bool v);
  int MaxRedirects() const;
  // Below 0 counts as 0: then any redirect fails.
  void SetMaxRedirects(int v);
  // The address of the last transaction and the redirects followed to it.
  const std::string& EffectiveURL() const;
  int RedirectCount() const;
  // Why the last HTTPMethod stopped at a redirect it could not follow;
  // empty otherwise.
  const std::string& RedirectFailure() const;

 private:
  // The connection, with every setting and result above
  // (lib/http/http_connection.h).
  std::unique_ptr<THTTPConnection> FConnection;
};

// One GET; on success Response holds the body split into lines.
PXNET_API bool HttpGetText(const std::string& URL, TStringList& Response);

// The parts of an address, as ParseURL finds them; nothing is validated
// or percent-decoded.
struct TURLParts {
  std::string Prot;
  std::string User;
  std::string Pass;
  std::string Host;
  std::string Port;
  std::string Path;  // without the query
  std::string Para;  // the query, after the first "?"
  std::string URI;   // what the request line asks for: the path and the query
};

// Splits an address into its parts; an international host name comes in
// its ASCII form (AsciiHostName).
PXNET_API TURLParts ParseURL(const std::string& URL);

}  // namespace pxnet
