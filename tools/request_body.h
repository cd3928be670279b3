// The request body of -d (and its kind), -F or -T, put on the client for
// each request that sends one.
#pragma once

#include <string>

#include "pxfetch_options.h"
#include "pxnet/httpclient.h"

namespace pxfetch {

// Whether the options give a request body at all.
bool HasRequestBody(const Options& opt);
// False once part of a body read from standard input (-T -) has been
// sent: it cannot be sent again, to a redirect's address or in a retry.
bool BodyCanBeSentAgain(const Options& opt);
// Puts the body on the client, whose Clear() took the last one. False,
// with the reason, when a file to send cannot be read.
bool AttachRequestBody(const Options& opt, pxnet::THTTPClient& http, std::string& failure);
// -T to an address whose path ends in '/' (or has none): the file's name
// is added to it.
std::string UploadAddress(const Options& opt, const std::string& address);

}  // namespace pxfetch
