// pxfetch: the command-line front end of pxnet. Fetches each address with
// one THTTPClient, one after the other, and writes the bodies to standard
// output or, in order, to one file (fetch_session.h has the steps). The
// exit status of each kind of failure is in exit_codes.h.

#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "binary_streams.h"
#include "exit_codes.h"
#include "fetch_session.h"
#include "pxfetch_options.h"
#include "pxnet/blocksock.h"
#include "pxnet/tls_library.h"
#include "pxnet/version.h"
#include "request_settings.h"
#include "url_glob.h"

namespace {

using pxfetch::Options;
using pxfetch::Outcome;

// -s hides error messages unless -S brings them back.
bool gQuiet = false;

// The one place an outcome becomes a message; its exit status. A socket
// error's number comes first, as scripts read it.
int Report(const Outcome& o) {
  if (gQuiet) return o.exitCode;
  if (o.warning)
    std::fprintf(stderr, "pxfetch: warning: %s\n", o.message.c_str());
  else if (o.errorCode != 0)
    std::fprintf(stderr, "pxfetch: error %d: %s\n", o.errorCode, o.message.c_str());
  else
    std::fprintf(stderr, "pxfetch: %s\n", o.message.c_str());
  return o.exitCode;
}

int PrintVersion() {
  std::printf("pxfetch %s (pxnet %s)\n", PXNET_VERSION_STRING, pxnet::Version());
  bool tls = false;
  try {
    pxnet::EnsureNetModules();
    tls = pxnet::IsSSLloaded();
  } catch (const pxnet::ESocketError&) {
  }
  std::printf("TLS: %s\n", tls ? pxnet::TlsLibraryVersion().c_str() : "not available");
  return pxfetch::kExitOk;
}

int Run(const Options& opt) {
  if (const char* refusal = pxfetch::OptionRefusal(opt)) return Report({pxfetch::kExitUsage, 0, refusal});
  try {
    pxnet::EnsureNetModules();
  } catch (const pxnet::ESocketError& e) {
    return Report({pxfetch::kExitFailed, e.ErrorCode(), e.ErrorMessage()});
  }
  pxfetch::FetchSession session(opt, [](const Outcome& o) { Report(o); });
  int status = pxfetch::kExitOk;
  for (const auto& url : opt.urls) {
    std::vector<pxfetch::GlobbedAddress> addresses{{url, {}}};
    try {
      if (!opt.globOff) addresses = pxfetch::ExpandAddressGlob(url);
    } catch (const pxfetch::UsageError& e) {
      status = Report({pxfetch::kExitBadAddress, 0, e.what()});
      continue;
    }
    for (const auto& one : addresses) {
      // "#N" in -o gives each address of a pattern a file of its own.
      const std::string output =
          one.values.empty() ? "" : pxfetch::FillOutputName(opt.outputPath, one.values);
      const int code = session.Fetch(one.address, output != opt.outputPath ? output : "");
      if (session.Stopped()) return code;
      if (code != pxfetch::kExitOk) status = code;
    }
  }
  const int closing = session.Finish();
  return closing != pxfetch::kExitOk ? closing : status;
}

}  // namespace

int main(int argc, char** argv) {
  UseBinaryStandardStreams();
  Options opt;
  try {
    opt = pxfetch::ParseCommandLine(argc, argv);
  } catch (const pxfetch::UsageError& e) {
    std::fprintf(stderr, "pxfetch: %s (see pxfetch --help)\n", e.what());
    return pxfetch::kExitUsage;
  }
  if (opt.help) {
    std::fputs(pxfetch::UsageText().c_str(), stdout);
    return pxfetch::kExitOk;
  }
  if (opt.version) return PrintVersion();
  gQuiet = opt.silent && !opt.showError;
  // What the library cannot catch itself (memory for a request or an
  // answer) still ends as an error, not an abort.
  try {
    return Run(opt);
  } catch (const std::bad_alloc&) {
    return Report({pxfetch::kExitFailed, pxnet::WSAENOBUFS, "out of memory"});
  }
}
