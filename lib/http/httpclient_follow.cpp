// HTTPMethod with redirects followed: the caller's request is set aside
// and sent again to each hop of the chain (lib/http/redirect_chain.h),
// under one deadline for the whole chain.
#include <algorithm>

#include "http_connection.h"
#include "pxnet/redirects.h"
#include "pxnet/textutil.h"
#include "redirect_chain.h"

namespace pxnet {

namespace {

// Runs Action when the chain ends, whichever way it ends.
template <typename TAction>
class TOnExit {
 public:
  explicit TOnExit(TAction Action) : FAction(std::move(Action)) {}
  ~TOnExit() { FAction(); }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;

 private:
  TAction FAction;
};

}  // namespace

// What the caller set for the request, which every hop's transaction
// overwrites: Headers(), Document(), the range, the type, the
// credentials, the changed lines and the sink.
struct THTTPConnection::TGivenRequest {
  std::vector<std::string> Headers;
  std::string Body;
  std::string MimeType;
  int64_t RangeStart, RangeEnd;
  std::string User, Pass;
  THTTPHeaderLines Changes;
  TBodySink Sink;
};

void THTTPConnection::LoadHop(const TGivenRequest& Given, bool SameOrigin, bool WithBody) {
  FHeaders.Clear();
  for (const std::string& Line : Given.Headers) {
    if (SameOrigin || !IsOriginBoundHeader(Line)) FHeaders.Add(Line);
  }
  FDocument.Clear();
  if (WithBody) WriteStrToStream(FDocument, Given.Body);
  FMimeType = Given.MimeType;
  FRangeStart = Given.RangeStart;
  FRangeEnd = Given.RangeEnd;
  FUserName = SameOrigin ? Given.User : std::string();
  FPassword = SameOrigin ? Given.Pass : std::string();
  FRequestLineChanges = Given.Changes;
  if (!SameOrigin) LeaveOrigin(FRequestLineChanges);
}

bool THTTPConnection::FollowRedirectChain(const std::string& Method, const std::string& URL) {
  const TTimeBudget Budget = TTimeBudget::FromSetting(FDeadline);
  const size_t BodySize = static_cast<size_t>(FDocument.Size());
  const TGivenRequest Given{FHeaders.Lines(),
                            BodySize > 0 ? std::string(FDocument.Memory(), BodySize) : "",
                            FMimeType, FRangeStart, FRangeEnd, FUserName, FPassword,
                            FRequestLineChanges, FBodySink};
  const TOnExit Restore([&] {
    FUserName = Given.User;
    FPassword = Given.Pass;
    FRequestLineChanges = Given.Changes;
    FBodySink = Given.Sink;
    FFollowsReply = nullptr;
  });
  TRedirectChain Chain(URL, Method, FBodySource || BodySize > 0, static_cast<bool>(FBodySource),
                       FMaxRedirects);
  const auto LeadsOn = [&] { return Chain.LeadsOn(FResultCode, HeaderValue("Location")); };
  // The body of a reply followed is read by no one: it is not decoded
  // and does not reach the sink.
  if (Given.Sink) {
    FBodySink = [&](const char* Data, size_t Len) { return LeadsOn() || Given.Sink(Data, Len); };
  }
  FFollowsReply = LeadsOn;
  while (true) {
    if (Chain.Count() > 0) LoadHop(Given, Chain.SameOrigin(), Chain.WithBody());
    FEffectiveURL = Chain.Address();
    const bool Done = Transaction(Chain.Method(), Chain.Address(), Budget);
    if (!Done || !LeadsOn()) return Done;
    int Error = 0;
    if (!Chain.Advance(FResultCode, HeaderValue("Location"), Budget, Error, FRedirectFailure))
      return FailWith(Error, FRedirectFailure);
    FRedirectCount = Chain.Count();
  }
}

}  // namespace pxnet
