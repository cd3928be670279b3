// Writes each response as its body arrives, through the client's body
// sink, so that no more of a body is held than the piece in hand. At the
// first bytes of a body (or, for a reply without one, once the transfer
// has completed) it decides what of the reply is written: nothing of a
// redirect that will be followed or (with --fail) of an error status, else
// the header block (with -i or -I) and then the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "output_sink.h"
#include "speed_check.h"
#include "pxnet/httpclient.h"

class TProgressMeter;

namespace pxfetch {

struct Options;

// What the reply's headers say of its body's length.
struct AnnouncedLength {
  bool chunked = false;
  int64_t contentLength = -1;  // -1: none announced, or not a number
};
AnnouncedLength AnnouncedLengthOf(const pxnet::THTTPClient& http);

// -L is given and the reply is a redirect with somewhere to go.
bool FollowsRedirect(const Options& opt, const pxnet::THTTPClient& http);

class ResponseWriter {
 public:
  // Why a body was refused, which fails the transfer in the client.
  enum class Refusal { None, HttpError, Output, Resume, TooLarge, TooSlow };

  // Shared takes every body unless -O names a file per address; Progress
  // (may be null) is told the body's length and each piece; HeaderDump
  // (may be null) takes every header block (-D).
  ResponseWriter(const Options& opt, pxnet::THTTPClient& http, OutputSink& shared,
                 TProgressMeter* progress, OutputSink* headerDump);
  ResponseWriter(const ResponseWriter&) = delete;
  ResponseWriter& operator=(const ResponseWriter&) = delete;

  // A new transaction for the address given on the command line: -O
  // names the file after it, never after an address a redirect led to.
  // A File names the address's own file in place of the shared output.
  // ResumeAt (-C) is the byte the body is asked from, 0 for all of it.
  void Begin(const std::string& givenAddress, const std::string& file = "",
             int64_t resumeAt = 0);
  // The file the address's body goes to; empty for standard output.
  std::string OutputPath(const std::string& givenAddress, const std::string& file) const;
  // The client's body sink; false refuses the rest.
  bool TakeBody(const char* data, size_t size);
  // -D: the transaction's header block, once, before its body; false,
  // with Error(), when it cannot be written.
  bool DumpHeaders();
  // A chunked body's trailer, once the transaction has completed: after
  // the body with -i, after the header block with -D. False, with
  // Error(), when it cannot be written.
  bool WriteTrailers();
  // After the last transaction of an address: when it completed, what a
  // reply without body still writes (the header block, an empty file);
  // either way -O's file is closed. False, with Error(), when something
  // could not be written or there is no file name.
  bool Finish(bool completed);

  // -R: the file at Path takes the last reply's Last-Modified time.
  void TakeRemoteTime(const std::string& path) const;

  // Asked before a body is written: true when the reply is tried again,
  // so that its body is dropped.
  void SetRetryCheck(std::function<bool()> check) { retryCheck_ = std::move(check); }

  int64_t BodyBytes() const { return bodyBytes_; }
  // Some of the body went to the output.
  bool WroteBody() const { return disposition_ == Disposition::Write && bodyBytes_ > 0; }
  Refusal Refused() const { return refusal_; }
  // The text of the failure to write or to name the file.
  const std::string& Error() const { return error_; }
  // The failure cannot be written past: the output itself failed.
  bool OutputFailed() const { return refusal_ == Refusal::Output && !noFileName_; }

 private:
  enum class Disposition { Undecided, Write, Discard, Refuse };
  // -C: a reply that continues where asked, one that says the file is
  // already whole, or one that does neither.
  enum class Resumption { Continues, AlreadyWhole, Refused };
  Resumption CheckResumption() const;
  // What the reply's status and headers decide, once they are known.
  Disposition DispositionForReply();
  void Decide();
  // Opens the output of this address and writes the header block.
  bool StartWriting();
  // -J and a reply that names the file.
  bool NamedByReply() const;
  // --max-filesize: the body announced, or with More bytes grown, past
  // the limit.
  bool Oversized(size_t more) const;
  bool RefuseOversized();
  bool Fail(const std::string& error, bool noFileName);

  const Options& opt_;
  pxnet::THTTPClient& http_;
  OutputSink& shared_;
  TProgressMeter* progress_;
  OutputSink* headerDump_;
  std::function<bool()> retryCheck_;
  bool headersDumped_ = false;
  std::unique_ptr<OutputSink> remote_;  // -O: the file of this address
  OutputSink* out_ = nullptr;
  std::string givenAddress_;
  std::string file_;
  int64_t resumeAt_ = 0;
  Disposition disposition_ = Disposition::Undecided;
  Refusal refusal_ = Refusal::None;
  bool noFileName_ = false;
  int64_t bodyBytes_ = 0;
  SpeedCheck speed_;
  std::string error_;
};

}  // namespace pxfetch
