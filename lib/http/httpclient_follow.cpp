// HTTPMethod with redirects followed: the caller's request is set aside
// and sent again to each address a redirect leads to, as the rules of
// pxnet/redirects.h have it, under one deadline for the whole chain.
#include <algorithm>

#include "pxnet/httpclient.h"
#include "pxnet/redirects.h"
#include "pxnet/textutil.h"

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

// Request lines a caller may change that name the origin given or carry
// its credentials.
constexpr const char* kOriginBoundLineNames[] = {"Authorization", "Cookie", "Host"};

}  // namespace

bool THTTPClient::FollowRedirectChain(const std::string& Method, const std::string& URL) {
  const TTimeBudget Budget = TTimeBudget::FromSetting(FDeadline);
  // Every hop's transaction empties Headers() and Document() and resets
  // the range and the type: what the caller set is kept here.
  const std::vector<std::string> GivenHeaders = FHeaders.Lines();
  const size_t GivenBodySize = static_cast<size_t>(FDocument.Size());
  const std::string GivenBody = GivenBodySize > 0 ? std::string(FDocument.Memory(), GivenBodySize) : "";
  const std::string GivenMimeType = FMimeType;
  const int64_t GivenRangeStart = FRangeStart;
  const int64_t GivenRangeEnd = FRangeEnd;
  const bool BodyFromSource = static_cast<bool>(FBodySource);
  const std::string GivenOrigin = AddressOrigin(URL);
  const std::string GivenUser = FUserName;
  const std::string GivenPass = FPassword;
  const THTTPHeaderLines GivenChanges = FRequestLineChanges;
  const TBodySink GivenSink = FBodySink;
  const TOnExit Restore([&] {
    FUserName = GivenUser;
    FPassword = GivenPass;
    FRequestLineChanges = GivenChanges;
    FBodySink = GivenSink;
    FFollowsReply = nullptr;
  });

  std::string Address = URL;
  std::string HopMethod = Method;
  bool WithBody = BodyFromSource || !GivenBody.empty();
  // A reply is followed when it redirects, unless it would send again a
  // body the source has already given.
  const auto LeadsOn = [&] {
    return IsRedirectStatus(FResultCode) && !HeaderValue("Location").empty() &&
           !(BodyFromSource && RequestAfterRedirect(FResultCode, HopMethod, WithBody).WithBody);
  };
  if (GivenSink) {
    FBodySink = [&](const char* Data, size_t Len) { return LeadsOn() || GivenSink(Data, Len); };
  }
  // The body of a reply followed is read by no one: it is not decoded.
  FFollowsReply = LeadsOn;
  const auto Refuse = [this](int Error, const std::string& Why) {
    FRedirectFailure = Why;
    return FailWith(Error, Why);
  };

  while (true) {
    if (Budget.RanOut()) return Refuse(WSAETIMEDOUT, "the deadline ran out between redirects");
    if (FRedirectCount > 0) {
      const bool SameOrigin = Address == URL || AddressOrigin(Address) == GivenOrigin;
      FHeaders.Clear();
      for (const std::string& Line : GivenHeaders) {
        if (SameOrigin || !IsOriginBoundHeader(Line)) FHeaders.Add(Line);
      }
      FDocument.Clear();
      if (WithBody) WriteStrToStream(FDocument, GivenBody);
      FMimeType = GivenMimeType;
      FRangeStart = GivenRangeStart;
      FRangeEnd = GivenRangeEnd;
      FUserName = SameOrigin ? GivenUser : std::string();
      FPassword = SameOrigin ? GivenPass : std::string();
      FRequestLineChanges = GivenChanges;
      if (!SameOrigin) {
        for (const char* Name : kOriginBoundLineNames) FRequestLineChanges.Remove(Name);
      }
    }
    FEffectiveURL = Address;
    const bool Done = Transaction(HopMethod, Address, Budget);
    if (!Done || !LeadsOn()) return Done;
    if (FRedirectCount >= FMaxRedirects)
      return Refuse(WSAELOOP, "maximum (" + std::to_string(FMaxRedirects) + ") redirects followed");
    std::string Next, Refusal;
    if (!RedirectTarget(Address, HeaderValue("Location"), Next, Refusal))
      return Refuse(WSAEINVAL, "redirect refused: " + Refusal);
    if (HasSpaceOrControlByte(Next))
      return Refuse(WSAEINVAL, "redirect refused: address contains a space or control byte");
    const TRedirectedRequest After = RequestAfterRedirect(FResultCode, HopMethod, WithBody);
    HopMethod = After.Method;
    WithBody = After.WithBody;
    Address = Next;
    ++FRedirectCount;
  }
}

}  // namespace pxnet
