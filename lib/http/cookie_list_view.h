// The client's public cookie list (Cookies()) kept in step with its jar:
// a "name=value" line per cookie of the jar, beside the lines the caller
// put there, which have no scope and go with every request. The caller
// may edit the list at any time; its changes are taken before the jar is
// used. Private to the library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cookie_jar.h"
#include "pxnet/textutil.h"

namespace pxnet {

class TCookieListView {
 public:
  // What the caller did to List since the last Publish, applied to Jar: a
  // jar cookie whose line is gone is forgotten; a line whose value was
  // changed (its name as it was) changes the cookie's value; other new
  // lines are the caller's own.
  void TakeChanges(const TStringList& List, TCookieJar& Jar);
  // The jar written into List: lines of cookies gone are dropped, changed
  // ones rewritten in their place, new ones added at the end; the caller's
  // lines stay.
  void Publish(TStringList& List, const TCookieJar& Jar);
  // The caller's own lines, in the list's order.
  std::vector<std::string> CallerLines(const TStringList& List) const;

 private:
  // The list as last published, and the jar cookie of each line (0: a
  // line of the caller's).
  std::vector<std::string> FShown;
  std::vector<uint64_t> FIds;
};

}  // namespace pxnet
