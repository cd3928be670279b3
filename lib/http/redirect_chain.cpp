// The hops of a chain of redirects (lib/http/redirect_chain.h).
#include "redirect_chain.h"

#include "pxnet/redirects.h"
#include "pxnet/socktypes.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

// A Host line would name the old server at the new one; the other two would hand it credentials.
constexpr const char* kOriginBoundLineNames[] = {"Authorization", "Cookie", "Host"};

}  // namespace

TRedirectChain::TRedirectChain(const std::string& Address, const std::string& Method,
                               bool WithBody, bool BodyFromSource, int MaxRedirects)
    : FFirstAddress(Address),
      FFirstOrigin(AddressOrigin(Address)),
      FBodyFromSource(BodyFromSource),
      FMaxRedirects(MaxRedirects),
      FAddress(Address),
      FMethod(Method),
      FWithBody(WithBody) {}

bool TRedirectChain::SameOrigin() const {
  // Compared with the first address, not the previous hop, so a chain that comes back counts as
  // same origin again.
  return FAddress == FFirstAddress || AddressOrigin(FAddress) == FFirstOrigin;
}

// A body from a source can be read only once, so a redirect that would send it again is not
// followed.
bool TRedirectChain::LeadsOn(int Status, const std::string& Location) const {
  return IsRedirectStatus(Status) && !Location.empty() &&
         !(FBodyFromSource && RequestAfterRedirect(Status, FMethod, FWithBody).WithBody);
}

// On false, Error and Why are set and the chain stays at its current hop.
bool TRedirectChain::Advance(int Status, const std::string& Location, const TTimeBudget& Budget,
                             int& Error, std::string& Why) {
  std::string Next, Refusal;
  // With a maximum of 2, counts 0 and 1 pass and the third redirect is refused.
  if (FCount >= FMaxRedirects) {
    Error = WSAELOOP;
    Why = "maximum (" + std::to_string(FMaxRedirects) + ") redirects followed";
  } else if (!RedirectTarget(FAddress, Location, Next, Refusal)) {
    Error = WSAEINVAL;
    Why = "redirect refused: " + Refusal;
  } else if (HasSpaceOrControlByte(Next)) {
    Error = WSAEINVAL;
    Why = "redirect refused: address contains a space or control byte";
  } else if (Budget.RanOut()) {
    Error = WSAETIMEDOUT;
    Why = "the deadline ran out between redirects";
  } else {
    // Worked out before FMethod and FWithBody change, since it needs the old values of both.
    const TRedirectedRequest After = RequestAfterRedirect(Status, FMethod, FWithBody);
    FMethod = After.Method;
    FWithBody = After.WithBody;
    FAddress = Next;
    ++FCount;
    return true;
  }
  return false;
}

void LeaveOrigin(THTTPHeaderLines& Lines) {
  for (const char* Name : kOriginBoundLineNames) Lines.Remove(Name);
}

}  // namespace pxnet
