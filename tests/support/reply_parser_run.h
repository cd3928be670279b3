// Runs the reply parser over a reply cut into pieces, as a connection
// would hand it over, and records what it found, so that runs under
// different cuts can be compared. Used by the in-memory test and the fuzz
// target; needs the library's private include folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "httpclient_reply_parser.h"
#include "pxnet/socktypes.h"

namespace pxtest {

// Everything one run showed; body pieces are joined, since how the bytes
// were cut decides where one piece ends.
struct ReplyRun {
  // Each event's text after its length (4 bytes), all in one buffer: the
  // fuzz target records millions of runs, and a string per event made
  // allocation most of its cost.
  std::string EventLog;
  std::string Body;
  int Code = 0;
  pxnet::TReplyStage Stage = pxnet::TReplyStage::Status;
  int Error = 0;
  size_t Consumed = 0;
  int64_t DownloadSize = 0;
  bool ClosedInTrailer = false;
  int64_t Size = -1;
  pxnet::TTransferEncoding TransferEncoding = pxnet::TE_UNKNOWN;
  bool ToClose = false;
  bool operator==(const ReplyRun&) const = default;

  // Empty again, with the buffers' room kept for the next run.
  void Clear() {
    std::string Log = std::move(EventLog);
    std::string Bytes = std::move(Body);
    *this = ReplyRun();
    Log.clear();
    Bytes.clear();
    EventLog = std::move(Log);
    Body = std::move(Bytes);
  }

  // The events one by one, for a test to read.
  std::vector<std::string> Events() const {
    std::vector<std::string> List;
    for (size_t At = 0; At + 4 <= EventLog.size();) {
      uint32_t Len = 0;
      std::memcpy(&Len, EventLog.data() + At, 4);
      List.push_back(EventLog.substr(At + 4, Len));
      At += 4 + Len;
    }
    return List;
  }
};

class ReplyRecorder final : public pxnet::THttpReplyEvents {
 public:
  ReplyRecorder(ReplyRun& Run, int64_t RefuseAfter) : FRun(Run), FRefuseAfter(RefuseAfter) {}
  void OnStatusLine(const std::string& Line) override {
    Add("status ", Line);
    FRun.Code = pxnet::ReplyStatusCode(Line);
  }
  void OnNoStatusLine() override {
    Add("no status", {});
    FRun.Code = 0;
  }
  void OnInterimLine(std::string Line) override { Add("interim ", Line); }
  void OnHeaderLine(std::string Line) override { Add("header ", Line); }
  int OnBody(const char* Data, size_t Len) override {
    if (FRefuseAfter >= 0 && static_cast<int64_t>(FRun.Body.size() + Len) > FRefuseAfter)
      return pxnet::WSAECONNABORTED;
    // Consecutive pieces are one event.
    if (!FInBody) Add("body", {});
    FInBody = true;
    FRun.Body.append(Data, Len);
    return 0;
  }
  void OnTrailerLine(std::string Line) override { Add("trailer ", Line); }

 private:
  void Add(std::string_view Kind, std::string_view Line) {
    const uint32_t Len = static_cast<uint32_t>(Kind.size() + Line.size());
    FRun.EventLog.append(reinterpret_cast<const char*>(&Len), 4);
    FRun.EventLog.append(Kind);
    FRun.EventLog.append(Line);
    FInBody = false;
  }
  ReplyRun& FRun;
  int64_t FRefuseAfter;
  bool FInBody = false;
};

struct ReplyRunOptions {
  pxnet::THttpReplySettings Settings;
  bool Head = false;
  // How the connection ends after the last byte: the error, and whether
  // the peer reset it rather than closed it.
  int EndError = pxnet::WSAECONNRESET;
  bool EndByReset = false;
  // The sink refuses a piece that takes the body past this (-1: never).
  int64_t RefuseAfter = -1;
};

// Cuts are the positions, in increasing order, where a new piece begins.
// The parser may have read other replies before, as a client's does; Run
// is cleared first.
inline void RunReplyParser(pxnet::THttpReplyParser& Parser, std::string_view Reply,
                           const std::vector<size_t>& Cuts, const ReplyRunOptions& Options, ReplyRun& Run) {
  using pxnet::TReplyStage;
  Run.Clear();
  ReplyRecorder Events(Run, Options.RefuseAfter);
  Parser.Start(Options.Settings);
  // The client's steps: headers taken and the body begun once read.
  auto AfterHeaders = [&] {
    if (Parser.Stage() != TReplyStage::HeadersRead) return;
    pxnet::TReplyFraming Initial;
    Initial.MimeType = "text/html";
    Parser.TakeHeaders(Initial, Events);
    Parser.StartBody(Options.Head);
  };
  size_t From = 0;
  for (size_t i = 0; i <= Cuts.size(); ++i) {
    const size_t To = i < Cuts.size() ? Cuts[i] : Reply.size();
    while (From < To) {
      const size_t Used = Parser.Feed(Reply.data() + From, To - From, Events);
      From += Used;
      Run.Consumed += Used;
      if (Parser.Stage() == TReplyStage::HeadersRead) {
        AfterHeaders();
        continue;
      }
      if (Used == 0) break;
    }
    // Bytes the parser left belong to no reply: they are not fed again.
    From = To;
  }
  AfterHeaders();
  const TReplyStage S = Parser.Stage();
  if (S == TReplyStage::Status || S == TReplyStage::Headers || S == TReplyStage::Body) {
    Parser.End(Options.EndError, Events, Options.EndByReset);
    AfterHeaders();
  }
  Run.Stage = Parser.Stage();
  // A failed reply's connection is not kept: what it took does not matter.
  if (Run.Stage != TReplyStage::Done) Run.Consumed = 0;
  Run.Error = Parser.Error();
  Run.DownloadSize = Parser.DownloadSize();
  Run.ClosedInTrailer = Parser.ClosedInTrailer();
  Run.Size = Parser.Framing().Size;
  Run.TransferEncoding = Parser.Framing().TransferEncoding;
  Run.ToClose = Parser.Framing().ToClose;
}

inline ReplyRun RunReplyParser(std::string_view Reply, const std::vector<size_t>& Cuts,
                               const ReplyRunOptions& Options) {
  pxnet::THttpReplyParser Parser;
  ReplyRun Run;
  RunReplyParser(Parser, Reply, Cuts, Options, Run);
  return Run;
}

}  // namespace pxtest
