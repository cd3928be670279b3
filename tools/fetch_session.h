// One run of pxfetch over its addresses: the client, the output and the
// progress they share, and the steps each address goes through.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exit_codes.h"
#include "output_sink.h"
#include "progress_meter.h"
#include "pxfetch_options.h"
#include "pxnet/httpclient.h"
#include "response_writer.h"
#include "retry_policy.h"
#include "trace_events.h"
#include "verbose_log.h"
#include "write_out.h"

namespace pxfetch {

// How a step ended: the exit status it gives, and the message for
// standard error with the error number it names (0: none).
struct Outcome {
  int exitCode = kExitOk;
  int errorCode = 0;
  std::string message;
  // The output itself failed: nothing further can be written.
  bool stopsRun = false;
  // Only a warning: the step goes on (another try follows).
  bool warning = false;
  bool Failed() const { return exitCode != kExitOk; }
};

class FetchSession {
 public:
  // Report shows an outcome's message; it is called for each failure as
  // it happens, so that a failed transfer and a failed output both show.
  using Reporter = std::function<void(const Outcome&)>;
  FetchSession(const Options& opt, Reporter report);
  FetchSession(const FetchSession&) = delete;
  FetchSession& operator=(const FetchSession&) = delete;

  // Fetches one address and its redirects and writes what they give, to
  // OutputFile when one is named (else where the options say); the
  // address's exit status.
  int Fetch(const std::string& url, const std::string& outputFile = "");
  // Closes the output; its exit status.
  int Finish();
  // True once the output has failed: nothing further can be written.
  bool Stopped() const { return stopped_; }

 private:
  // One request of a redirect chain.
  struct Hop {
    std::string address;
    std::string method;
    bool withBody = false;
  };
  // The wait before another try of the address, or -1 for none.
  int RetryDelay(const Outcome& transfer);
  // Whether the last reply's status is retried; asked by the writer
  // before a body is written, so that a retried reply writes none.
  bool RetryingStatus();
  // The wait before the last reply's status is tried again, or -1;
  // whether its body can go again is not asked here.
  int StatusRetryDelay();
  // The redirect loop: each hop a transaction, under one time budget.
  Outcome FollowChain(const std::string& given);
  // Sets the proxy for the hop's address when its scheme or host changed.
  Outcome ChooseProxyFor(const std::string& address);
  Outcome Transact(const Hop& hop, const std::string& given);
  Outcome TransferFailed(const std::string& address);
  // What the writer's refusal of a body fails the address with; none for
  // no refusal, or one decided elsewhere.
  Outcome WriterRefusal() const;
  std::string NamingThePeer(const FailureReport& report, const std::string& address);
  // Turns a redirect answer into the next hop, or says why not.
  Outcome NextHop(Hop& hop, int redirects);
  // Closes the address's output, reports what the transfer came to and
  // writes -w's text.
  int FinishAddress(const Outcome& transfer);
  int CloseAddress(const Outcome& transfer);
  void NoteTransaction(const Hop& hop);
  // -n: the credentials of the file for the hop's host, if it has any.
  void UseNetrcLogin(const Hop& hop);
  double SecondsSinceStart() const;
  int64_t ResumeOffset(const std::string& address) const;
  // -c: the cookies as a cookie file, to the file or standard output.
  bool SaveCookieJar();
  // Reports a failure and returns it.
  Outcome Report(Outcome o);

  const Options& opt_;
  Reporter report_;
  bool stopped_ = false;
  std::string method_;
  // What the socket's hooks write to outlives the client, whose socket
  // may still read while it closes. -v and --trace only.
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<TransferEvents> events_;
  // The first bytes received in a transaction hold a proxy's answer to
  // CONNECT, which the socket reads and does not keep.
  std::string receivedStart_;
  pxnet::THTTPClient http_;
  TProgressMeter progress_;
  bool showProgress_ = false;
  OutputSink sharedOut_;
  std::unique_ptr<OutputSink> headerDump_;  // -D to a place of its own
  ResponseWriter writer_;
  // The proxy depends on the scheme and host alone: it is chosen again
  // only when they change.
  std::string proxyRoot_;
  bool proxyChosen_ = false;
  // Where the present address's body goes, when it has a file of its own.
  std::string outputFile_;
  int64_t resumeAt_ = 0;  // -C: the byte the present address's body starts at
  std::string netrcText_;  // -n: the file's text (empty when there is none)
  // The address of the last transaction, for -w.
  std::string lastAddress_;
  // What -w reports of the present address, gathered as it goes.
  TransferFacts facts_;
  std::chrono::steady_clock::time_point start_;
  bool firstByteSeen_ = false;
  RetryPolicy retry_;
  // While a try runs, the failures it reports wait here.
  std::optional<std::vector<Outcome>> held_;
  int statusRetryDelay_ = kUndecided;  // RetryingStatus's answer for this reply
  static constexpr int kUndecided = -2;
};

}  // namespace pxfetch
