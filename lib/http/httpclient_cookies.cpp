// The client's cookies: taken from a reply's Set-Cookie lines into the jar
// with the scope of the request it answers, and the Cookie line composed
// for each request.
#include <ctime>

#include "cookie_jar.h"
#include "cookie_list_view.h"
#include "http_request_head.h"
#include "httpclient_transaction_state.h"
#include "http_connection.h"
#include "pxnet/textutil.h"

namespace pxnet {

namespace {

int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace

// The jar changes only through the view's own record of the list: the
// list the caller reads stays as it is until PublishCookies.
void THTTPConnection::TakeCookieListChanges() const { FCookieView->TakeChanges(FCookies, *FCookieJar); }

void THTTPConnection::PublishCookies() { FCookieView->Publish(FCookies, *FCookieJar); }

void THTTPConnection::ParseCookies() {
  TakeCookieListChanges();
  const TCookieRequest& Request = FTransaction->CookieScope;
  const int64_t Time = Now();
  bool Changed = false;
  // Only the final reply's fields set cookies, not an interim reply's.
  const std::vector<std::string>& Lines = FHeaders.Lines();
  for (size_t i = FinalReplyLine(); i < Lines.size(); ++i) {
    const std::string& Line = Lines[i];
    if (!StartsWithNoCase(Line, "set-cookie:")) continue;
    Changed = FCookieJar->TakeSetCookie(Line.substr(Line.find(':') + 1), Request, Time) || Changed;
  }
  if (Changed) PublishCookies();
}

std::string THTTPConnection::CookiesFor(const TRequestTarget& Address) {
  TCookieRequest& Scope = FTransaction->CookieScope;
  Scope = {Address.Host, Address.URI, Address.Https};
  TakeCookieListChanges();
  const int64_t Time = Now();
  if (FCookieJar->RemoveExpired(Time)) PublishCookies();
  std::string Text;
  for (const std::string& Line : FCookieView->CallerLines(FCookies)) {
    if (!Text.empty()) Text += "; ";
    Text += Line;
  }
  const std::string Scoped = FCookieJar->CookieHeader(Scope, Time);
  if (!Text.empty() && !Scoped.empty()) Text += "; ";
  return Text + Scoped;
}

}  // namespace pxnet
