// The session's call: each hop of a request's chain sent over the kept
// connection, and its reply made into a value.
#include "pxnet/http_session.h"

#include "httpclient_call_guard.h"
#include "httpclient_transaction_state.h"
#include "http_connection.h"
#include "pxnet/textutil.h"
#include "redirect_chain.h"

namespace pxnet {

namespace {

// Sends one request as a chain of hops over a single kept connection. For each hop the connection
// is reset, loaded with the request and the session's settings, and run; what it holds afterwards
// is copied into a fresh reply. The chain then decides whether that reply leads to another
// address, and the reply of the last hop is returned with the hops before it. Times are counted
// from the start of the call, and a moment that was not reached is -1.
int64_t Since(uint32_t Start, const std::optional<uint32_t>& Tick) {
  return Tick ? static_cast<int64_t>(TickDelta(Start, *Tick)) : -1;
}

// The connection's reply lines: interim replies first, then the final
// status line, its header lines and the empty line that ended them (the
// last missing when the head broke off).
void TakeReplyLines(const std::vector<std::string>& Lines, size_t Final, THTTPReply& Reply) {
  Reply.InterimLines.assign(Lines.begin(), Lines.begin() + static_cast<std::ptrdiff_t>(Final));
  // No final status line arrived: Version and HeaderLines stay empty, and the interim lines are
  // all there is.
  if (Final >= Lines.size()) return;
  const std::string& StatusLine = Lines[Final];
  Reply.Version = StatusLine.substr(0, StatusLine.find(' '));
  size_t End = Lines.size();
  // The test against Final + 1 keeps the range below from ending before it begins. With Final 0
  // and the lines "HTTP/1.1 200 OK", "A: b", "", End goes from 3 to 2 and one header line is
  // taken.
  if (End > Final + 1 && Lines[End - 1].empty()) --End;
  Reply.HeaderLines.assign(Lines.begin() + static_cast<std::ptrdiff_t>(Final) + 1,
                           Lines.begin() + static_cast<std::ptrdiff_t>(End));
}

}  // namespace

THTTPSession::THTTPSession() : FConnection(std::make_unique<THTTPConnection>()) {}

THTTPSession::~THTTPSession() = default;

TTCPBlockSocket& THTTPSession::Socket() { return *FConnection->FSock; }

void THTTPSession::SetProgress(TProgress Progress) { FConnection->FProgress = std::move(Progress); }

void THTTPSession::AddResolve(const std::string& Host, const std::string& Port,
                              const std::string& Address) {
  FConnection->AddResolve(Host, Port, Address);
}

TStringList& THTTPSession::Cookies() { return FConnection->FCookies; }

bool THTTPSession::LoadCookieFile(const std::string& Path) { return FConnection->LoadCookieFile(Path); }

bool THTTPSession::SaveCookieFile(const std::string& Path) const {
  return FConnection->SaveCookieFile(Path);
}

THTTPReply THTTPSession::Send(const THTTPRequest& Request, const TBodySink& Sink) {
  THTTPConnection& C = *FConnection;
  // Declared before the other locals, so EndCall runs on each way out, including an exception
  // thrown by the sink or the hop hook.
  const THTTPConnection::TCallGuard Guard(C);
  const uint32_t Start = GetTick();
  // One budget for the whole chain: later hops get what the earlier ones left.
  const TTimeBudget Budget = TTimeBudget::FromSetting(FSettings.Deadline);
  TRedirectChain Chain(Request.Address(), Request.Method(), Request.HasBody(),
                       static_cast<bool>(Request.BodySource()),
                       FSettings.FollowRedirects ? FSettings.MaxRedirects : 0);
  // Reads the connection's current status and Location at each call, so the callbacks below can
  // ask it in the middle of a transaction.
  const auto LeadsOn = [&] {
    return FSettings.FollowRedirects && Chain.LeadsOn(C.FResultCode, C.HeaderValue("Location"));
  };
  // The body of a reply followed is read by no one: it is not decoded
  // and does not reach the sink.
  C.FFollowsReply = FSettings.FollowRedirects ? std::function<bool()>(LeadsOn) : nullptr;
  C.FBodySink = nullptr;
  // Returning true for a followed reply drops the piece but lets the transfer go on; false from
  // the sink ends it with WSAECONNABORTED.
  if (Sink) C.FBodySink = [&](const char* Data, size_t Len) { return LeadsOn() || Sink(Data, Len); };
  std::vector<THTTPHop> Hops;
  THTTPReply Reply;
  while (true) {
    Reply = THTTPReply();
    const bool Done = SendHop(Request, Chain, Budget, Reply);
    if (!Done || !LeadsOn()) break;
    // Taken before Advance, which moves the chain on to the next address; Next is filled in
    // afterwards.
    THTTPHop Hop{Chain.Address(), Chain.Method(), Reply.Status, ""};
    // When the chain cannot go on, the caller gets the redirect reply itself, with the error set
    // in it.
    if (!Chain.Advance(Reply.Status, Reply.HeaderValue("Location"), Budget, Reply.Error,
                       Reply.ErrorText))
      break;
    Hop.Next = Chain.Address();
    // A hook that declines ends the call with this redirect reply, and the hop is not listed.
    if (FHopHook && !FHopHook(Reply, Hop)) break;
    Hops.push_back(std::move(Hop));
  }
  // Both callbacks refer to locals of this call, so they must not outlive it.
  C.FFollowsReply = nullptr;
  C.FBodySink = nullptr;
  Reply.Hops = std::move(Hops);
  Reply.Timings.Total = static_cast<int64_t>(TickDelta(Start, GetTick()));
  // Timings of the last hop are counted from the start of the call.
  Reply.Timings.Connected = Since(Start, C.FTransaction->ConnectedAt);
  Reply.Timings.HeadRead = Since(Start, C.FTransaction->HeadReadAt);
  return Reply;
}

// The connection object is given the hop's request as its own state,
// fresh: nothing of the reply before it is left in it.
bool THTTPSession::SendHop(const THTTPRequest& Request, const TRedirectChain& Chain,
                           const TTimeBudget& Budget, THTTPReply& Reply) {
  THTTPConnection& C = *FConnection;
  const THTTPSessionSettings& S = FSettings;
  // Must come before the assignments below: it resets the range, the content type, the body source
  // and the document.
  C.Clear();
  const bool SameOrigin = Chain.SameOrigin();
  C.FRequestLineChanges = Request.Headers();
  // Once the chain is off its origin, the request's own lines are adjusted in the connection's
  // copy, and the session's user name and password are withheld further down.
  if (!SameOrigin) LeaveOrigin(C.FRequestLineChanges);
  if (Chain.WithBody() && Request.BodySource()) {
    C.FBodySource = Request.BodySource();
    C.FBodySourceLength = Request.BodyLength();
  } else if (Chain.WithBody()) {
    const std::string_view Body = Request.Body();
    C.FDocument.Write(Body.data(), static_cast<int64_t>(Body.size()));
  }
  C.FMimeType = Request.ContentType();
  C.FRangeStart = Request.RangeStart();
  C.FRangeEnd = Request.RangeEnd();
  C.FUserName = SameOrigin ? S.UserName : std::string();
  C.FPassword = SameOrigin ? S.Password : std::string();
  C.FProtocol = S.Protocol;
  C.FKeepAlive = S.KeepAlive;
  C.FKeepAliveTimeout = S.KeepAliveTimeout;
  C.FUserAgent = S.UserAgent;
  C.FAddPortNumberToHost = S.AddPortNumberToHost;
  C.FProxyHost = S.ProxyHost;
  C.FProxyPort = S.ProxyPort;
  C.FProxyUser = S.ProxyUser;
  C.FProxyPass = S.ProxyPass;
  C.FIPInterface = S.IPInterface;
  C.FTimeout = S.Timeout;
  C.FStatus100 = S.Status100;
  C.FExpect100Timeout = S.Expect100Timeout;
  C.FDecodeContent = S.DecodeContent;
  C.FMaxDecodeRatio = S.MaxDecodeRatio;
  C.FMaxDocumentSize = S.MaxBodySize;
  C.FMaxHeaderLineLength = S.MaxHeaderLineLength;
  C.FMaxHeaderBlockSize = S.MaxHeaderBlockSize;
  C.FMaxHeaderLines = S.MaxHeaderLines;
  C.FMaxInterimReplies = S.MaxInterimReplies;
  C.FMaxChunkLineLength = S.MaxChunkLineLength;

  const bool Done = C.Transaction(Chain.Method(), Chain.Address(), Budget);
  Reply.Address = Chain.Address();
  if (!Done) {
    Reply.Error = C.FSock->LastError();
    Reply.ErrorText = C.FSock->LastErrorDesc();
    // A transaction can fail without a socket error; 0 would then look like success to the caller.
    if (Reply.Error == 0) Reply.Error = WSAEINVAL;
  }
  // A failure after the head was read still fills in the reply below, next to its error.
  if (!C.FHoldsReply) return Done;
  Reply.Status = C.FResultCode;
  Reply.Reason = C.FResultString;
  TakeReplyLines(C.FHeaders.Lines(), C.FinalReplyLine(), Reply);
  Reply.Trailers = C.FTrailer.Lines();
  // With a sink the bytes have already gone to the caller, so Body stays empty.
  if (!C.FBodySink && C.FDocument.Size() > 0) {
    Reply.Body.assign(C.FDocument.Memory(), static_cast<size_t>(C.FDocument.Size()));
    C.FDocument.Clear();
  }
  const TTransactionState& T = *C.FTransaction;
  Reply.ContentDecoded = T.ContentDecoded;
  Reply.Framing = T.TransferEncoding;
  Reply.ContentLength = T.BodySize;
  Reply.DownloadSize = C.FDownloadSize;
  Reply.UploadSize = C.FUploadSize;
  return Done;
}

}  // namespace pxnet
