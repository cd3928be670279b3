// A chain of redirects as a sequence of hops: whether a reply leads on,
// where the next hop goes, with which method and body, and whether it
// stays at the origin first asked. Every user of the chain (the session,
// the client object) goes through it, so the rules of pxnet/redirects.h
// are applied in one place.
#pragma once

#include <string>

#include "pxnet/http_request.h"
#include "pxnet/time_budget.h"

namespace pxnet {

class TRedirectChain {
 public:
  // BodyFromSource: the body comes from a source, which cannot be read
  // twice. MaxRedirects: how many hops may follow the first.
  TRedirectChain(const std::string& Address, const std::string& Method, bool WithBody,
                 bool BodyFromSource, int MaxRedirects);

  // The address, method and body of the hop about to go.
  const std::string& Address() const { return FAddress; }
  const std::string& Method() const { return FMethod; }
  bool WithBody() const { return FWithBody; }
  // Redirects followed so far.
  int Count() const { return FCount; }
  // The hop about to go is at the origin first asked: its credentials and
  // origin-bound lines go with it.
  bool SameOrigin() const;

  // A reply of this status and Location is followed: a redirect with a
  // Location, unless it would send again a body the source has given.
  bool LeadsOn(int Status, const std::string& Location) const;
  // Moves to the hop a reply that leads on asks for; false with Error and
  // Why (for the caller to report) when it cannot be followed: too many
  // redirects, a Location that is no address of http or https, or a
  // Budget that ran out.
  bool Advance(int Status, const std::string& Location, const TTimeBudget& Budget, int& Error,
               std::string& Why);

 private:
  const std::string FFirstAddress;
  const std::string FFirstOrigin;
  const bool FBodyFromSource;
  const int FMaxRedirects;
  std::string FAddress;
  std::string FMethod;
  bool FWithBody;
  int FCount = 0;
};

// A request's own lines that name the origin or carry its credentials
// (Authorization, Cookie, Host) are left out once a hop leaves it.
void LeaveOrigin(THTTPHeaderLines& Lines);

}  // namespace pxnet
