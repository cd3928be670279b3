/*
 * Turns a comma-separated protocol list into the two flags of an AllowedSchemes and answers from
 * those flags whether a scheme may be used. ApplyProtocolList changes the flags it is given token
 * by token, so a later token overrides an earlier one and a second list builds on the result of
 * the first. For example "-all,https" first clears both flags and then sets https again. Names are
 * compared without regard to case.
 */
#include "protocol_list.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "pxfetch_options.h"
#include "pxnet/textutil.h"

namespace pxfetch {

namespace {

// Names that scripts written for other clients pass: recognised without
// a warning, though only http and https are fetched.
const char* const kKnownProtocols[] = {
    "dict",  "file",   "ftp",   "ftps",   "gopher", "gophers", "http",   "https",   "imap", "imaps",
    "ldap",  "ldaps",  "mqtt",  "pop3",   "pop3s",  "rtmp",    "rtmpe",  "rtmps",   "rtmpt", "rtmpte",
    "rtmpts", "rtsp",  "scp",   "sftp",   "smb",    "smbs",    "smtp",   "smtps",   "telnet", "tftp",
    "ws",    "wss",
};

bool KnownProtocol(const std::string& name) {
  for (const char* known : kKnownProtocols) {
    if (pxnet::SameTextNoCase(name, known)) return true;
  }
  return false;
}

void SetBoth(AllowedSchemes& allowed, bool value) { allowed.http = allowed.https = value; }

}  // namespace

bool AllowedSchemes::Allows(const std::string& scheme) const {
  if (pxnet::SameTextNoCase(scheme, "http")) return http;
  if (pxnet::SameTextNoCase(scheme, "https")) return https;
  return false;
}

// When a token is refused, the changes made by the tokens before it stay in Allowed.
void ApplyProtocolList(const std::string& option, const std::string& list, AllowedSchemes& allowed) {
  const std::string bad = option + " needs protocol names, each after +, - or =, not '" + list + "'";
  std::istringstream tokens(list);
  for (std::string token; std::getline(tokens, token, ',');) {
    if (token.empty()) continue;
    char action = '+';
    size_t at = 0;
    // Several modifiers may stand in a row and the last one counts, so "+-http" denies http. The
    // cast is needed because isalnum is undefined for negative char values.
    while (at < token.size() && !std::isalnum(static_cast<unsigned char>(token[at]))) {
      action = token[at++];
      if (action != '+' && action != '-' && action != '=') throw UsageError(bad);
    }
    if (at == token.size()) throw UsageError(bad);
    const std::string name = token.substr(at);
    if (pxnet::SameTextNoCase(name, "all")) {
      // "=all" and "+all" both set the two flags; only "-all" clears them.
      SetBoth(allowed, action != '-');
      continue;
    }
    if (!KnownProtocol(name)) {
      if (action == '=') SetBoth(allowed, false);
      std::fprintf(stderr, "pxfetch: warning: unrecognized protocol '%s'\n", name.c_str());
      continue;
    }
    // Clearing has to come before the flag is set: "=https" ends with https alone, and in
    // "=http,=https" the second token discards the first.
    if (action == '=') SetBoth(allowed, false);
    bool* flag = pxnet::SameTextNoCase(name, "http") ? &allowed.http
                 : pxnet::SameTextNoCase(name, "https") ? &allowed.https
                                                       : nullptr;
    if (flag != nullptr) *flag = action != '-';
  }
}

std::string DisabledProtocolText(const std::string& scheme) {
  return "Protocol \"" + scheme + "\" not supported or disabled";
}

}  // namespace pxfetch
