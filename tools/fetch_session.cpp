// The steps of one pxfetch run: each address's redirect chain, each
// transaction of it, and what each failure is reported as.
#include "fetch_session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "address_parts.h"
#include "netrc.h"
#include "peer_text.h"
#include "pxnet/osutil.h"
#include "pxnet/blocksock.h"
#include "pxnet/redirects.h"
#include "pxnet/textutil.h"
#include "pxnet/time_budget.h"
#include "request_body.h"
#include "request_settings.h"
#include "terminal.h"
#include "tls_options.h"
#include "write_out.h"

namespace pxfetch {

namespace {

// The SOCKS proxy of a failed transfer, and the code of its refusal when
// its reply to this connection's request carried one.
std::string SocksContext(const pxnet::TTCPBlockSocket& sock) {
  std::string text = ", through SOCKS proxy " + sock.SocksIP() + ":" + sock.SocksPort();
  if (sock.LastError() == pxnet::WSASYSNOTREADY && sock.UsingSocks() && sock.SocksLastError() > 0)
    text += " refused with reply code " + std::to_string(sock.SocksLastError());
  return text;
}

// An HTTP proxy's answer to CONNECT that refused the tunnel: a status
// line of another class than 2xx. After a 2xx the failure came later,
// over the tunnel.
bool TunnelRefused(const std::string& received) {
  if (!received.starts_with("HTTP/")) return false;
  const size_t space = received.find(' ');
  return space == std::string::npos || received.compare(space + 1, 1, "2") != 0;
}

// What is known of a failed transaction, for its exit status and message.
TransferFailure DescribeFailure(pxnet::THTTPClient& http, const std::string& address,
                                         const std::string& receivedStart, int64_t bodyReceived) {
  const auto* sock = http.Sock();
  TransferFailure f;
  f.socketError = sock->LastError();
  f.socketErrorText = EscapeControlBytes(sock->LastErrorDesc());
  f.statusArrived = StatusArrived(http);
  f.peerReset = f.socketError == pxnet::WSAECONNRESET && !sock->ClosedByPeer();
  const bool https = pxnet::SameTextNoCase(address.substr(0, 6), "https:");
  // With TLS 1.3 a server may refuse the client only after the client's
  // handshake is done: that shows while receiving, as a failure to receive.
  f.tlsFailed = https && f.socketError == pxnet::WSASYSNOTREADY && sock->SSL()->LastError() != 0 &&
                !sock->SSL()->SessionEstablished();
  // An HTTP proxy that answered CONNECT with anything but 2xx.
  if (https && !sock->HTTPTunnelIP().empty() && f.socketError == pxnet::WSASYSNOTREADY &&
      !f.tlsFailed && TunnelRefused(receivedStart)) {
    std::string line = receivedStart.substr(0, receivedStart.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    f.socketErrorText = "proxy refused the tunnel: " + EscapeControlBytes(line);
  }
  if (f.statusArrived) {
    const AnnouncedLength length = AnnouncedLengthOf(http);
    f.chunked = length.chunked;
    f.contentLength = length.contentLength;
    f.bodyReceived = bodyReceived;
  }
  return f;
}

// -D's own output, unless the bodies go to the same place (standard
// output, or -o naming the same file): then both share one, so that
// headers and bodies stay in order and neither replaces the other.
std::unique_ptr<OutputSink> HeaderDumpSink(const Options& opt) {
  if (opt.headerDump.empty()) return nullptr;
  const bool dumpToStdout = opt.headerDump == "-";
  const bool bodiesToStdout = !opt.remoteName && (opt.outputPath.empty() || opt.outputPath == "-");
  if (dumpToStdout && bodiesToStdout) return nullptr;
  if (!dumpToStdout && !bodiesToStdout && !opt.remoteName &&
      NamesSameFile(opt.headerDump, opt.outputPath))
    return nullptr;
  return std::make_unique<OutputSink>(dumpToStdout ? std::string() : opt.headerDump);
}

bool ToFile(const Options& opt) {
  return (!opt.outputPath.empty() && opt.outputPath != "-") || opt.remoteName;
}

// Progress goes to standard error, never with -s or --no-progress-meter:
// the line only to a terminal and while the body goes to a file; the -#
// bar, as other clients draw it, whenever the body does not go to a
// terminal.
bool ShowsProgress(const Options& opt) {
  if (opt.silent || opt.noProgressMeter) return false;
  if (opt.progressBar) return ToFile(opt) || !IsTerminal(stdout);
  return ToFile(opt) && IsTerminal(stderr);
}

}  // namespace

FetchSession::FetchSession(const Options& opt, Reporter report)
    : opt_(opt),
      report_(std::move(report)),
      method_(RequestMethod(opt)),
      progress_(stderr, opt.progressBar ? TProgressMeter::TStyle::Bar : TProgressMeter::TStyle::Line),
      showProgress_(ShowsProgress(opt)),
      sharedOut_(opt.remoteName ? std::string() : opt.outputPath),
      headerDump_(HeaderDumpSink(opt)),
      writer_(opt, http_, sharedOut_, showProgress_ ? &progress_ : nullptr,
              opt.headerDump.empty() ? nullptr : headerDump_ ? headerDump_.get() : &sharedOut_),
      retry_(opt) {
  ApplySettings(opt, http_);
  sharedOut_.SetAppend(opt.resumeAuto || opt.resumeFrom > 0);
  sharedOut_.SetCreateFolders(opt.createDirs);
  // A cookie file that cannot be read starts no cookies, as with other
  // clients: the first run creates it with -c.
  if (!opt.cookieFile.empty()) http_.LoadCookieFile(opt.cookieFile);
  // A .netrc file that cannot be read gives no credentials.
  if (opt.netrc) {
    std::ifstream netrc(opt.netrcFile.empty() ? DefaultNetrcPath() : opt.netrcFile, std::ios::binary);
    std::ostringstream text;
    text << netrc.rdbuf();
    netrcText_ = text.str();
  }
  http_.SetBodySink([this](const char* data, size_t size) { return writer_.TakeBody(data, size); });
  writer_.SetRetryCheck([this] { return RetryingStatus(); });
  http_.Sock()->SetOnAfterConnect([this](pxnet::TBlockSocket*) { facts_.timeConnect = SecondsSinceStart(); });
  if (opt.trace != TraceStyle::None) {
    // -v tells the size of data it does not show, unless the body itself
    // goes to the terminal.
    const bool bodyOnTerminal = !ToFile(opt) && IsTerminal(stdout);
    trace_ = std::make_unique<TraceWriter>(opt.trace, opt.traceFile, opt.traceTime, !bodyOnTerminal);
    events_ = std::make_unique<TransferEvents>(
        [trace = trace_.get()](TraceEvent event, std::string_view bytes) { trace->Write(event, bytes); });
  }
  // Watching every read costs the direct way of reading: only when asked.
  const bool timesFirstByte = opt.hasWriteOut && WantsStartTransfer(opt.writeOut);
  if (timesFirstByte || events_) {
    // The socket is the one the hook is told of: it still reports its
    // close while the client goes, when the client no longer gives it.
    http_.Sock()->SetOnStatus([this, timesFirstByte](pxnet::TBlockSocket* sock, pxnet::THookSocketReason reason,
                                                     const std::string& value) {
      if (events_) events_->Status(static_cast<pxnet::TTCPBlockSocket&>(*sock), reason, value);
      if (!timesFirstByte || reason != pxnet::HR_ReadCount || firstByteSeen_) return;
      firstByteSeen_ = true;
      facts_.timeStartTransfer = SecondsSinceStart();
    });
  }
}

Outcome FetchSession::Report(Outcome o) {
  if (o.Failed()) {
    if (held_)
      held_->push_back(o);
    else
      report_(o);
    facts_.errorMessage = o.message;
  }
  if (o.stopsRun) stopped_ = true;
  return o;
}

int FetchSession::Fetch(const std::string& url, const std::string& outputFile) {
  outputFile_ = outputFile;
  resumeAt_ = 0;
  start_ = std::chrono::steady_clock::now();
  facts_ = {};
  std::string address, refusal;
  if (const int refused = RequestAddress(url, address, refusal); refused != kExitOk)
    return Report({refused, 0, refusal}).exitCode;
  if (!opt_.protocols.Allows(SchemeOf(address)))
    return Report({kExitFailed, 0, DisabledProtocolText(SchemeOf(address))}).exitCode;
  if (!CaFileReadable(opt_, address))
    return Report({kExitCaFile, 0, "error setting certificate file: " + opt_.caFile}).exitCode;
  if (const std::string why = ClientCertificateRefusal(opt_);
      !why.empty() && pxnet::SameTextNoCase(SchemeOf(address), "https"))
    return Report({kExitClientCertificate, 0, why}).exitCode;
  const std::string target = UploadAddress(opt_, WithQuery(opt_, address));
  resumeAt_ = ResumeOffset(target);
  retry_.Begin();
  while (true) {
    // A try's failures are told once it is known whether another follows.
    held_.emplace();
    const Outcome transfer = FollowChain(target);
    std::vector<Outcome> failures = std::move(*held_);
    held_.reset();
    const int delay = stopped_ ? -1 : RetryDelay(transfer);
    if (delay < 0) {
      for (const Outcome& failure : failures) report_(failure);
      return stopped_ ? transfer.exitCode : FinishAddress(transfer);
    }
    retry_.Spend();
    const std::string what = failures.empty() ? "the server answered " + std::to_string(http_.ResultCode())
                                              : failures.back().message;
    report_({kExitOk, 0,
             what + "; another try in " + std::to_string((delay + 999) / 1000) + " s, " +
                 std::to_string(retry_.Left()) + " more left",
             false, true});
    pxnet::Sleep(static_cast<uint32_t>(delay));
    const auto start = start_;
    facts_ = {};
    start_ = start;
  }
}

// A try that would send a body that is gone is not made: the server
// would get an empty one in its place.
int FetchSession::RetryDelay(const Outcome& transfer) {
  if (opt_.retries <= 0) return -1;
  int delay = -1;
  if (!transfer.Failed()) {
    delay = StatusRetryDelay();
  } else if (!writer_.WroteBody() && retry_.TransientFailure(transfer.exitCode, transfer.errorCode)) {
    // Body bytes already written cannot be taken back.
    delay = retry_.NextDelay(-1);
  }
  if (delay < 0 || BodyCanBeSentAgain(opt_)) return delay;
  report_({kExitOk, 0, "no other try: the body read from standard input cannot be sent again", false,
           true});
  return -1;
}

int FetchSession::StatusRetryDelay() {
  if (statusRetryDelay_ == kUndecided) {
    statusRetryDelay_ = -1;
    if (opt_.retries > 0 && StatusArrived(http_) && RetryPolicy::TransientStatus(http_.ResultCode()))
      statusRetryDelay_ = retry_.NextDelay(RetryAfterSeconds(http_.HeaderValue("Retry-After")));
  }
  return statusRetryDelay_;
}

bool FetchSession::RetryingStatus() { return StatusRetryDelay() >= 0 && BodyCanBeSentAgain(opt_); }

// -L: each redirect is a new transaction; only the last answer's body is
// written (with -i every answer's headers are).
Outcome FetchSession::FollowChain(const std::string& given) {
  Hop hop{given, method_, HasRequestBody(opt_)};
  // -m is one budget for the address and every redirect it leads to.
  const pxnet::TTimeBudget budget = pxnet::TTimeBudget::FromSetting(opt_.maxTimeMs);
  for (int redirects = 0;; ++redirects) {
    if (budget.RanOut()) {
      return Report({kExitTimedOut, pxnet::WSAETIMEDOUT,
                     "Connection timed out: the time limit of " + std::to_string(opt_.maxTimeMs) +
                         " ms ran out"});
    }
    http_.SetDeadline(budget.Limited() ? budget.Left() : 0);
    if (Outcome proxy = ChooseProxyFor(hop.address); proxy.Failed()) return proxy;
    const Outcome done = Transact(hop, given);
    // With --fail the body of an error status was refused; that is
    // reported when the address's output closes.
    if (done.Failed() || writer_.Refused() == ResponseWriter::Refusal::HttpError) return done;
    if (!FollowsRedirect(opt_, http_)) return done;
    if (Outcome next = NextHop(hop, redirects); next.Failed()) return next;
    facts_.numRedirects = redirects + 1;
  }
}

Outcome FetchSession::ChooseProxyFor(const std::string& address) {
  const std::string root = AddressRoot(address);
  if (proxyChosen_ && root == proxyRoot_) return {};
  try {
    const Options proxy = ChooseProxy(opt_, address);
    ApplyProxy(proxy, http_);
    const bool tunnel = proxy.proxyKind == ProxyKind::Http &&
                        pxnet::SameTextNoCase(SchemeOf(address), "https");
    // The monitor is set only while someone reads what it sees: without
    // it the socket reads straight into the body's buffer.
    pxnet::THookMonitor monitor = [this](pxnet::TBlockSocket*, bool writing, const void* data, int len) {
      const char* bytes = static_cast<const char*>(data);
      if (events_) events_->Monitor(*http_.Sock(), writing, bytes, static_cast<size_t>(len));
      if (!writing && receivedStart_.size() < 4096)
        receivedStart_.append(static_cast<const char*>(data), static_cast<size_t>(len));
    };
    http_.Sock()->SetOnMonitor(events_ || tunnel ? monitor : nullptr);
  } catch (const UsageError& e) {
    return Report({kExitUsage, 0, e.what()});
  }
  proxyRoot_ = root;
  proxyChosen_ = true;
  return {};
}

Outcome FetchSession::Transact(const Hop& hop, const std::string& given) {
  std::string unreadable;
  const bool sameOrigin =
      hop.address == given || pxnet::AddressOrigin(hop.address) == pxnet::AddressOrigin(given);
  if (!PrepareRequest(opt_, hop.withBody, sameOrigin, http_, unreadable))
    return Report({kExitReadError, 0, unreadable});
  UseNetrcLogin(hop);
  lastAddress_ = hop.address;
  if (events_) events_->Begin();
  receivedStart_.clear();
  writer_.Begin(given, outputFile_, resumeAt_);
  if (resumeAt_ > 0) http_.SetRangeStart(resumeAt_);
  if (showProgress_) progress_.Begin(hop.address);
  firstByteSeen_ = false;
  statusRetryDelay_ = kUndecided;
  const bool completed = http_.HTTPMethod(hop.method, hop.address);
  NoteTransaction(hop);
  if (showProgress_) progress_.End(completed);
  if (events_) events_->End(*http_.Sock(), completed);
  // A reply without body has not been through the writer yet.
  if (!writer_.DumpHeaders() || (completed && !writer_.WriteTrailers()))
    return Report({kExitWriteError, 0, writer_.Error(), true});
  if (Outcome refused = WriterRefusal(); refused.Failed()) return Report(refused);
  // With --fail an error status decides first, whatever became of its
  // body (it is not wanted): that is reported when the output closes.
  const bool statusFails = opt_.failOnError && !opt_.failWithBody && StatusArrived(http_) &&
                           http_.ResultCode() >= 400;
  if (completed || writer_.Refused() == ResponseWriter::Refusal::HttpError || statusFails) return {};
  return TransferFailed(hop.address);
}

Outcome FetchSession::WriterRefusal() const {
  switch (writer_.Refused()) {
    case ResponseWriter::Refusal::Output:
      return {kExitWriteError, 0, writer_.Error(), writer_.OutputFailed()};
    case ResponseWriter::Refusal::Resume:
      return {kExitCannotResume, 0, writer_.Error()};
    case ResponseWriter::Refusal::TooLarge:
      return {kExitFileTooLarge, 0, writer_.Error()};
    case ResponseWriter::Refusal::TooSlow:
      return {kExitTimedOut, 0, writer_.Error()};
    case ResponseWriter::Refusal::None:
    case ResponseWriter::Refusal::HttpError:
      break;
  }
  return {};
}

Outcome FetchSession::TransferFailed(const std::string& address) {
  const int error = http_.Sock()->LastError();
  if (error == 0) {
    return Report({kExitFailed, 0,
                   "the transfer did not complete (status " + std::to_string(http_.ResultCode()) + ")"});
  }
  const FailureReport report =
      ClassifyFailure(DescribeFailure(http_, address, receivedStart_, writer_.BodyBytes()));
  return Report({report.exitCode, error, NamingThePeer(report, address)});
}

// A failure names where it happened, so that one of several addresses
// can be told from another: a failed lookup or connect the host (and
// port) it tried, any other the address's host and port and the proxy
// it went through.
std::string FetchSession::NamingThePeer(const FailureReport& report, const std::string& address) {
  const pxnet::TURLParts parts = pxnet::ParseURL(address);
  const std::string host = EscapeControlBytes(parts.Host);
  const std::string& port = parts.Port;
  const pxnet::TTCPBlockSocket& sock = *http_.Sock();
  std::string connectedHost = host, connectedPort = port, through;
  if (!http_.ProxyHost().empty()) {
    connectedHost = http_.ProxyHost();
    connectedPort = http_.ProxyPort();
    through = ", through proxy " + connectedHost + ":" + connectedPort;
  } else if (!sock.SocksIP().empty()) {
    connectedHost = sock.SocksIP();
    connectedPort = sock.SocksPort();
    through = SocksContext(sock);
  }
  const bool connectFailed = report.exitCode == kExitHostNotFound || report.exitCode == kExitConnectFailed;
  if (!opt_.unixSocket.empty() && connectFailed)
    return "could not connect to " + host + " port " + port + ": " + report.text;
  if (report.exitCode == kExitHostNotFound)
    return "could not resolve host " + connectedHost + ": " + report.text;
  if (report.exitCode == kExitConnectFailed)
    return "could not connect to " + connectedHost + " port " + connectedPort + ": " + report.text;
  return report.text + " (" + host + " port " + port + through + ")";
}

Outcome FetchSession::NextHop(Hop& hop, int redirects) {
  if (opt_.maxRedirs >= 0 && redirects >= opt_.maxRedirs) {
    return Report({kExitTooManyRedirects, 0,
                   "maximum (" + std::to_string(opt_.maxRedirs) + ") redirects followed"});
  }
  std::string target, next, refusal;
  if (!pxnet::RedirectTarget(hop.address, http_.HeaderValue("Location"), target, refusal) ||
      RequestAddress(target, next, refusal) != kExitOk) {
    return Report({kExitFailed, 0, "redirect refused: " + refusal});
  }
  if (!opt_.protocols.Allows(SchemeOf(next)) || !opt_.redirectProtocols.Allows(SchemeOf(next)))
    return Report({kExitFailed, 0, DisabledProtocolText(SchemeOf(next))});
  if (opt_.includeHeaders || opt_.head) {
    const std::string head = http_.Headers().Text();
    if (!sharedOut_.Write(head.data(), head.size()))
      return Report({kExitWriteError, 0, sharedOut_.Error(), true});
  }
  const pxnet::TRedirectedRequest after =
      pxnet::RequestAfterRedirect(http_.ResultCode(), hop.method, hop.withBody);
  if (after.WithBody && !BodyCanBeSentAgain(opt_)) {
    return Report({kExitSendRewind, 0,
                   "necessary data rewind wasn't possible: the body read from standard input cannot be "
                   "sent again to " + EscapeControlBytes(next)});
  }
  hop = {next, after.Method, after.WithBody};
  return {};
}

int FetchSession::FinishAddress(const Outcome& transfer) {
  const int code = CloseAddress(transfer);
  if (stopped_ || !opt_.hasWriteOut) return code;
  facts_.httpCode = StatusArrived(http_) ? http_.ResultCode() : 0;
  facts_.sizeDownload = writer_.BodyBytes();
  facts_.urlEffective = lastAddress_;
  facts_.timeTotal = SecondsSinceStart();
  facts_.exitCode = code;
  // Standard output also when the bodies go to a file; the sink writes
  // to the same stream when they do not.
  const std::string text = ExpandWriteOut(opt_.writeOut, facts_);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
    return Report({kExitWriteError, 0, "cannot write to standard output", true}).exitCode;
  return code;
}

int FetchSession::CloseAddress(const Outcome& transfer) {
  const bool failsOnStatus = opt_.failOnError || opt_.failWithBody;
  const bool httpError = !transfer.Failed() && failsOnStatus && http_.ResultCode() >= 400;
  // What arrived of a failed transfer has been written; the output of
  // this address is closed either way.
  if (!writer_.Finish(!transfer.Failed() && (!httpError || opt_.failWithBody))) {
    Outcome refused = WriterRefusal();
    if (!refused.Failed()) refused = {kExitWriteError, 0, writer_.Error(), writer_.OutputFailed()};
    return Report(refused).exitCode;
  }
  if (transfer.Failed()) return transfer.exitCode;
  if (httpError) {
    const std::string reason = EscapeControlBytes(http_.ResultString());
    return Report({kExitHttpError, 0,
                   "the server answered " + std::to_string(http_.ResultCode()) +
                       (reason.empty() ? "" : " " + reason)})
        .exitCode;
  }
  return kExitOk;
}

// Looked up for each hop's own host, so that one host's entry never goes
// to another a redirect leads to; credentials in the address still win.
void FetchSession::UseNetrcLogin(const Hop& hop) {
  if (!opt_.netrc || opt_.hasCredentials || opt_.hasAuthorizationHeader) return;
  const NetrcLogin login = FindNetrcLogin(netrcText_, pxnet::ParseURL(hop.address).Host);
  if (!login.found) return;
  http_.SetUserName(login.login);
  http_.SetPassword(login.password);
}

double FetchSession::SecondsSinceStart() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// What -w reports of one transaction: the sizes it adds up, the last
// response's type and the peer it came from.
void FetchSession::NoteTransaction(const Hop& hop) {
  if (StatusArrived(http_)) facts_.sizeHeader += static_cast<int64_t>(http_.Headers().Text().size());
  facts_.sizeUpload = !hop.withBody ? 0
                      : http_.HasBodySource() ? http_.UploadSize()
                                              : static_cast<int64_t>(opt_.body.size());
  facts_.contentType = http_.HeaderValue("Content-Type");
  pxnet::TBlockSocket& sock = *http_.Sock();
  facts_.remoteIp = sock.TBlockSocket::GetRemoteSinIP();
  facts_.remotePort = sock.TBlockSocket::GetRemoteSinPort();
  // Through a local socket, as other clients report it: its path (none
  // for an abstract name) and the address's port.
  if (!opt_.unixSocket.empty()) {
    facts_.remoteIp = opt_.abstractUnixSocket ? "" : opt_.unixSocket;
    facts_.remotePort = pxnet::StrToIntDef(pxnet::ParseURL(hop.address).Port, 0);
  }
}

int FetchSession::Finish() {
  if (!sharedOut_.Finish()) return Report({kExitWriteError, 0, sharedOut_.Error()}).exitCode;
  if (sharedOut_.ToFile()) writer_.TakeRemoteTime(sharedOut_.Path());
  if (headerDump_ && !headerDump_->Finish())
    return Report({kExitWriteError, 0, headerDump_->Error()}).exitCode;
  // A jar that cannot be written is told but fails nothing, as with other
  // clients; the file keeps what it held.
  if (!opt_.cookieJar.empty() && !SaveCookieJar())
    report_({kExitOk, 0, "cannot write the cookie jar '" + opt_.cookieJar + "'; it keeps what it held", false,
             true});
  if (opt_.hasWriteOut && std::fflush(stdout) != 0)
    return Report({kExitWriteError, 0, "cannot write to standard output"}).exitCode;
  return kExitOk;
}

// -C: the offset asked for, or with "-C -" what the address's output file
// holds already (nothing when there is none).
int64_t FetchSession::ResumeOffset(const std::string& address) const {
  if (!opt_.resumeAuto) return std::max<int64_t>(opt_.resumeFrom, 0);
  std::error_code error;
  const auto size = std::filesystem::file_size(writer_.OutputPath(address, outputFile_), error);
  return error ? 0 : static_cast<int64_t>(size);
}

bool FetchSession::SaveCookieJar() {
  if (opt_.cookieJar != "-") return http_.SaveCookieFile(opt_.cookieJar);
  const std::string text = http_.CookieFileText();
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace pxfetch
