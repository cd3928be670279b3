// The client of scripts/soak.sh: many keep-alive requests on one client
// object, then many TLS handshakes, each on a new object, so that the
// script can watch this process's descriptors and memory while it runs.
//
//   soak_client --http URL --requests N --https URL --handshakes N
//               [--cacert FILE] [--expect-bytes N] [--time-limit SECONDS]
//
// Prints "progress PHASE DONE" lines as it goes (the script reads the last
// one), and one summary line per phase. Exits 1 when any transfer failed
// or the time limit cut a phase short, 2 on a bad command line.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pxnet/httpclient.h"

namespace {

struct Options {
  std::string httpUrl;
  std::string httpsUrl;
  long requests = 0;
  long handshakes = 0;
  std::string caFile;
  long expectBytes = -1;
  long timeLimitSeconds = 600;
};

using Clock = std::chrono::steady_clock;

struct PhaseResult {
  long done = 0;
  long failures = 0;
  long connections = 0;  // distinct local ports seen, in order
  bool cutShort = false;
  double seconds = 0;
};

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr,
               "soak_client: %s\nusage: soak_client --http URL --requests N --https URL "
               "--handshakes N [--cacert FILE] [--expect-bytes N] [--time-limit SECONDS]\n",
               why);
  std::exit(2);
}

long Number(const char* text) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0) Usage("not a number");
  return v;
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) Usage(("missing value after " + a).c_str());
    const char* v = argv[++i];
    if (a == "--http") o.httpUrl = v;
    else if (a == "--https") o.httpsUrl = v;
    else if (a == "--requests") o.requests = Number(v);
    else if (a == "--handshakes") o.handshakes = Number(v);
    else if (a == "--cacert") o.caFile = v;
    else if (a == "--expect-bytes") o.expectBytes = Number(v);
    else if (a == "--time-limit") o.timeLimitSeconds = Number(v);
    else Usage(("unknown option " + a).c_str());
  }
  if (o.requests > 0 && o.httpUrl.empty()) Usage("--requests needs --http");
  if (o.handshakes > 0 && o.httpsUrl.empty()) Usage("--handshakes needs --https");
  return o;
}

// A transfer counts only when it completed with a 200 and, when known,
// the expected body size.
bool Good(pxnet::THTTPClient& http, bool completed, long expectBytes) {
  return completed && http.ResultCode() == 200 &&
         (expectBytes < 0 || http.Document().Size() == expectBytes);
}

void Progress(const char* phase, long done) {
  std::printf("progress %s %ld\n", phase, done);
  std::fflush(stdout);
}

void ReportFailure(const char* phase, long n, pxnet::THTTPClient& http) {
  // The first few are enough to see what goes wrong.
  static int shown = 0;
  if (shown++ < 5)
    std::fprintf(stderr, "soak_client: %s #%ld failed: code %d, socket error %d (%s)\n", phase, n,
                 http.ResultCode(), http.Sock()->LastError(), http.Sock()->LastErrorDesc().c_str());
}

PhaseResult KeepAlive(const Options& o, Clock::time_point deadline) {
  PhaseResult r;
  const auto start = Clock::now();
  pxnet::THTTPClient http;
  http.SetProtocol("1.1");
  int lastPort = -1;
  for (long i = 1; i <= o.requests; ++i) {
    if (Clock::now() > deadline) {
      r.cutShort = true;
      break;
    }
    http.Clear();
    const bool completed = http.HTTPMethod("GET", o.httpUrl);
    if (!Good(http, completed, o.expectBytes)) {
      ++r.failures;
      ReportFailure("request", i, http);
    }
    const int port = http.Sock()->GetLocalSinPort();
    if (port != lastPort) {
      ++r.connections;
      lastPort = port;
    }
    r.done = i;
    if (i % 1000 == 0) Progress("keepalive", i);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

PhaseResult Handshakes(const Options& o, Clock::time_point deadline) {
  PhaseResult r;
  const auto start = Clock::now();
  for (long i = 1; i <= o.handshakes; ++i) {
    if (Clock::now() > deadline) {
      r.cutShort = true;
      break;
    }
    pxnet::THTTPClient http;
    if (o.caFile.empty())
      http.Sock()->SSL()->SetVerifyCert(false);
    else
      http.Sock()->SSL()->SetCertCAFile(o.caFile);
    const bool completed = http.HTTPMethod("GET", o.httpsUrl);
    if (!Good(http, completed, o.expectBytes)) {
      ++r.failures;
      ReportFailure("handshake", i, http);
    }
    ++r.connections;
    r.done = i;
    if (i % 100 == 0) Progress("tls", i);
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return r;
}

void Summary(const char* phase, const PhaseResult& r) {
  std::printf("summary %s done=%ld failures=%ld connections=%ld seconds=%.1f%s\n", phase, r.done,
              r.failures, r.connections, r.seconds, r.cutShort ? " (time limit reached)" : "");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  const auto deadline = Clock::now() + std::chrono::seconds(o.timeLimitSeconds);
  int status = 0;
  if (o.requests > 0) {
    const PhaseResult r = KeepAlive(o, deadline);
    Summary("keepalive", r);
    if (r.failures > 0 || r.cutShort) status = 1;
  }
  if (o.handshakes > 0) {
    const PhaseResult r = Handshakes(o, deadline);
    Summary("tls", r);
    if (r.failures > 0 || r.cutShort) status = 1;
  }
  return status;
}
