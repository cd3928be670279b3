// How pxfetch's options become the client's settings and each request's
// inputs, and which addresses and options it refuses before connecting.
#pragma once

#include <string>

#include "pxfetch_options.h"
#include "pxnet/httpclient.h"

namespace pxfetch {

// The settings that stay on the client for every transaction.
void ApplySettings(const Options& opt, pxnet::THTTPClient& http);
// The proxy for an address: that of the command line, else that of the
// environment; none when the host is in --noproxy (or else no_proxy).
// Throws UsageError for a variable that holds no usable proxy address.
Options ChooseProxy(const Options& opt, const std::string& address);
// Sets the client's proxy (or none) for the next transactions.
void ApplyProxy(const Options& proxy, pxnet::THTTPClient& http);
// Puts one request's inputs on the client, which Clear() emptied after
// the last one; credentials and origin-bound headers only to sameOrigin.
// False, with the reason, when a file of the body cannot be read.
bool PrepareRequest(const Options& opt, bool withBody, bool sameOrigin, pxnet::THTTPClient& http,
                    std::string& failure);
std::string RequestMethod(const Options& opt);
// -G puts the data after the path, joined to a query already there.
std::string WithQuery(const Options& opt, const std::string& address);
// Why the options cannot make a request, or null.
const char* OptionRefusal(const Options& opt);
// False when the address is https and --cacert names a file that cannot
// be read, which no handshake could then pass.
bool CaFileReadable(const Options& opt, const std::string& address);
// The address as it goes to the library and kExitOk, or the exit status
// with the reason it is refused before anything is sent: kExitFailed for
// a scheme pxfetch does not speak, kExitBadAddress for a malformed one
// or one whose host name has no ASCII form.
int RequestAddress(const std::string& url, std::string& address, std::string& refusal);

}  // namespace pxfetch
