/*
 * Looks up a request's proxy and the list of exceptions in the environment, and decides whether a
 * host is on such a list. An empty proxy variable is passed over in favour of the next one,
 * whereas an empty exception list counts as present. NoProxyMatches works on its arguments alone,
 * so it suits a list from any source.
 */
#include "proxy_environment.h"

#include <cstdlib>

#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

bool Variable(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}

}  // namespace

std::string ProxyFromEnvironment(const std::string& scheme, std::string& name) {
  const char* const http[] = {"http_proxy", "all_proxy", "ALL_PROXY"};
  const char* const https[] = {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"};
  const bool secure = scheme == "https";
  const char* const* first = secure ? std::begin(https) : std::begin(http);
  const char* const* last = secure ? std::end(https) : std::end(http);
  for (const char* const* n = first; n != last; ++n) {
    std::string value;
    if (Variable(*n, value) && !value.empty()) {
      name = *n;
      return value;
    }
  }
  name.clear();
  return "";
}

std::string NoProxyFromEnvironment(bool& hasList) {
  std::string value;
  // A no_proxy that is set but empty ends the search here, so NO_PROXY is not read then.
  hasList = Variable("no_proxy", value) || Variable("NO_PROXY", value);
  return value;
}

bool NoProxyMatches(const std::string& list, const std::string& host) {
  if (pxnet::Trim(list) == "*") return true;
  std::string name = pxnet::LowerCase(host);
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (!name.empty() && name.back() == '.') name.pop_back();
  size_t from = 0;
  // The last entry sets from to list.size() + 1, which ends the loop; an empty list makes one
  // round with an empty entry and matches nothing.
  while (from <= list.size()) {
    auto to = list.find(',', from);
    if (to == std::string::npos) to = list.size();
    std::string entry = pxnet::LowerCase(pxnet::Trim(list.substr(from, to - from)));
    from = to + 1;
    // "*" among other names is no wildcard: it names no host.
    if (entry == "*") continue;
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
    if (!entry.empty() && entry.back() == '.') entry.pop_back();
    if (entry.empty()) continue;
    if (name == entry) return true;
    if (name.size() > entry.size() && name.ends_with(entry) &&
        name[name.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace pxfetch
