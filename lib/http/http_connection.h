// One HTTP connection and the transactions that run on it: the settings,
// the request being sent and the reply being read, and the steps of a
// transaction between them. THTTPClient (pxnet/httpclient.h) is its public
// face, every setting and result of which is a field here;
// THTTPSession gives it requests and takes its replies as values.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pxnet/http_reply_grammar.h"
#include "pxnet/http_request.h"
#include "pxnet/httpclient.h"
#include "pxnet/tcp_socket.h"
#include "pxnet/textutil.h"
#include "pxnet/time_budget.h"

namespace pxnet {

class THttpReplyParser;
class TContentDecoder;
struct TRequestTarget;
struct TTransactionState;
class TCookieJar;
class TCookieListView;
enum class TReplyStage : uint8_t;

// The fields are open to the face and the session, the library's own
// users of the connection; what each means is told on THTTPClient.
class THTTPConnection {
 public:
  using TBodySink = THTTPClient::TBodySink;
  using TBodySource = THTTPClient::TBodySource;
  using TProgress = THTTPClient::TProgress;

  THTTPConnection();
  ~THTTPConnection();
  THTTPConnection(const THTTPConnection&) = delete;
  THTTPConnection& operator=(const THTTPConnection&) = delete;

  // What THTTPClient's calls of the same names do.
  void Clear();
  void DecodeStatus(const std::string& Value);
  bool HTTPMethod(const std::string& Method, const std::string& URL);
  std::vector<std::string> HeaderValues(const std::string& Name) const;
  std::string HeaderValue(const std::string& Name) const;
  void SetBodyStream(std::ostream& Stream);
  bool ContentDecoded() const;
  void AddResolve(const std::string& Host, const std::string& Port, const std::string& Address);
  void AddCookieFileText(const std::string& Text);
  std::string CookieFileText() const;
  bool LoadCookieFile(const std::string& Path);
  bool SaveCookieFile(const std::string& Path) const;
  bool ReplaceRequestLine(const std::string& Name, const std::string& Value);
  bool DropRequestLine(const std::string& Name);

  // The steps of HTTPMethod, in the order it runs them.
  void ResetResult();
  TRequestTarget SplitAddress(const std::string& URL);
  void ChooseProxyMode(bool Https);
  void ComposeRequest(const std::string& Method, const std::string& URL, const TRequestTarget& Address);
  void ChooseTarget(const TRequestTarget& Address);
  bool InternalConnect(bool NeedSSL);
  bool InternalDoConnect(bool NeedSSL);
  // The host the socket connects to: the target, or its AddResolve entry.
  std::string ConnectHost() const;
  bool SendRequest();
  // After "Expect: 100-continue": true once a reply has begun to arrive,
  // false when none came within Expect100Timeout.
  bool AwaitInterimReply();
  // After a failed send: true when the server's reply has already begun
  // to arrive, to be read in place of the failure.
  bool EarlyReplyWaiting();
  // The body after the header block: the source's, or the document's.
  void SendBody();
  void SendFromSource();
  void SendDocument();
  bool ReadStatus();
  bool ReadHeaderBlock();
  bool ReadBody(const std::string& Method);
  // The reply's body is decoded: asked for, and not the body of a
  // redirect that is followed.
  bool DecodesThisBody() const;
  // A piece of the body from the reply parser: counted, decoded when it
  // is encoded, and stored. Returns 0 or the error that ends the reply.
  int TakeBodyPiece(const char* Data, size_t Len);
  int StoreBody(const char* Data, size_t Len);
  // Tells the progress callback; false when it stops the transfer.
  bool ReportProgress();
  // Request body bytes sent so far; a stop fails the send and closes the
  // connection.
  void ReportUpload(int64_t Sent);
  // A stop while the reply comes: the error that ends it, the connection
  // to be closed.
  int StopReply();
  // Records an error the client itself found, with its own text.
  bool FailWith(int Error, const std::string& Text);
  bool Finish(bool Result);
  // Ends every HTTPMethod, however it ends (httpclient_transaction.cpp).
  class TCallGuard;
  // At the start of a call: a reply still held is set apart from what the
  // caller has set for this request (see HTTPMethod).
  void SetReplyAside();
  // At the end of a call: notes what the reply filled in; after an
  // exception, closes the connection.
  void EndCall(bool Unwinding) noexcept;
  // HTTPMethod's single transaction, every wait of it within Budget, and
  // the chain of them when redirects are followed.
  bool Transaction(const std::string& Method, const std::string& URL, const TTimeBudget& Budget);
  struct TRequestInputs;
  bool TransactionOnce(const std::string& Method, const std::string& URL, const TTimeBudget& Budget,
                       TRequestInputs* Given);
  bool FollowRedirectChain(const std::string& Method, const std::string& URL);
  // What the caller set for the request of a chain, and each hop's
  // request made from it.
  struct TGivenRequest;
  void LoadHop(const TGivenRequest& Given, bool SameOrigin, bool WithBody);

  std::string PrepareHeaders();
  void ParseCookies();
  // Where the final reply's lines of Headers() begin: its status line.
  size_t FinalReplyLine() const;
  // The final reply's status line names HTTP/1.0.
  bool IsHttp10Reply() const;

  // The reply is read by a parser the socket feeds
  // (lib/http_wire/httpclient_reply_parser.h). StartReply sets it up for one reply or,
  // with Probe, for the reply to "Expect: 100-continue"; ReadReplyWhile
  // feeds it while it stays at Stage, and gives false once it has failed.
  class TReplyEvents;
  void StartReply(bool Probe);
  bool ReadReplyWhile(TReplyStage Stage);
  // True when nothing of an earlier reply is left: no bytes in the line
  // buffer or pending in the TLS layer.
  bool NothingLeftOver() const;
  // The Cookie line's content for the request being composed: the
  // caller's own lines, then the jar's cookies that match it.
  std::string CookiesFor(const TRequestTarget& Address);
  // The caller's changes to Cookies() taken into the jar, and the jar
  // shown in Cookies() again.
  void TakeCookieListChanges() const;
  void PublishCookies();
  // Marks the connection as not reusable; returns false for the caller.
  bool ForgetConnection();

  std::unique_ptr<TTCPBlockSocket> FSock;
  std::string FAliveHost;
  std::string FAlivePort;
  TStringList FHeaders;
  TMemoryStream FDocument;
  std::string FMimeType = "text/html";
  std::string FProtocol = "1.0";
  bool FKeepAlive = true;
  int FKeepAliveTimeout = 300;
  bool FStatus100 = false;
  int FExpect100Timeout = 1000;
  std::string FProxyHost;
  std::string FProxyPort = "8080";
  std::string FProxyUser;
  std::string FProxyPass;
  int FResultCode = 0;
  std::string FResultString;
  std::string FUserAgent = "Mozilla/4.0 (compatible; pxnet)";
  TStringList FCookies;
  int64_t FDownloadSize = 0;
  int64_t FUploadSize = 0;
  int64_t FRangeStart = 0;
  int64_t FRangeEnd = 0;
  bool FAddPortNumberToHost = true;
  int FDeadline = 0;
  int FMaxHeaderLineLength = kDefaultMaxHeaderLineLength;
  int FMaxHeaderBlockSize = kDefaultMaxHeaderBlockSize;
  int FMaxHeaderLines = kDefaultMaxHeaderLines;
  int FMaxInterimReplies = kDefaultMaxInterimReplies;
  int FMaxChunkLineLength = 256 << 10;
  int64_t FMaxDocumentSize = int64_t{1} << 30;
  bool FDecodeContent = false;
  int64_t FMaxDecodeRatio = 1000;
  bool FDecodeRedirectBodies = true;
  // Set while a chain of redirects runs: true when the reply read will be
  // followed.
  std::function<bool()> FFollowsReply;
  TProgress FProgress;
  TBodySink FBodySink;
  TBodySource FBodySource;
  // AddResolve's entries: "host:port" (host lower-cased) to an address.
  std::unordered_map<std::string, std::string> FResolves;
  int64_t FBodySourceLength = -1;
  // ReplaceRequestLine's and DropRequestLine's lines.
  THTTPHeaderLines FRequestLineChanges;
  std::unique_ptr<THttpReplyParser> FReply;
  // Where the reply's bytes are read to, kept for the next reply.
  std::vector<char> FReplyScratch;
  // A chunked body's trailer.
  TStringList FTrailer;
  // Where in FHeaders the final reply's status line is.
  int FFinalReplyIndex = 0;
  // The last address parsed and its parts (SplitAddress), or none.
  std::string FParsedURL;
  std::unique_ptr<TRequestTarget> FParsedAddress;
  std::unique_ptr<TCookieJar> FCookieJar;
  std::unique_ptr<TCookieListView> FCookieView;

  // The transaction in progress, or the last one: made fresh as each
  // one starts.
  std::unique_ptr<TTransactionState> FTransaction;
  bool FFollowRedirects = false;
  int FMaxRedirects = 20;
  int FRedirectCount = 0;
  std::string FEffectiveURL;
  std::string FRedirectFailure;
  // Headers() and Document() hold a reply (from the moment it begins
  // until the next call sets it aside, or Clear()); the reply's lines and
  // the document's change count as the reply left them; MimeType() is
  // the reply's.
  bool FHoldsReply = false;
  std::vector<std::string> FReplyLines;
  uint64_t FReplyDocumentChanges = 0;
  bool FMimeTypeFromReply = false;

  // The settings THTTPClient keeps as a TNetClient, given to the
  // connection for each call, and the target it chose.
  std::string FTargetHost = "127.0.0.1";
  std::string FTargetPort = "80";
  std::string FIPInterface = "0.0.0.0";
  int FTimeout = 90000;
  std::string FUserName;
  std::string FPassword;
};

}  // namespace pxnet
