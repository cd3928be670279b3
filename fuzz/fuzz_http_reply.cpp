// The HTTP client's reply side (status line, interim replies, header
// block, the three body forms, a kept connection) on the fuzzer's bytes,
// played by a real server on 127.0.0.1.
//
// Input: one byte of choices, then the server's first reply; "#NEXT#"
// starts the reply to a second request, if any.
//   bit 0     protocol "1.1" (else "1.0")
//   bit 1     the first request is HEAD (else GET)
//   bit 2     a second transaction follows on the same client object
//   bit 3     the second request is HEAD
//   bit 4     the server keeps the first connection open for a second
//             request on it
//   bit 5     the request carries a small body and asks for
//             "100 Continue" first
//   bits 6-7  the server writes in pieces of 0 (at once), 1, 7 or 64 bytes
//
// With PXNET_FUZZ_VERBOSE set, each transaction's outcome is printed, to
// look at what a saved input does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "loopback_peer.h"
#include "pxnet/httpclient.h"

using namespace pxnet;

namespace {

// Short, so that a reply that stops short costs little; long enough for
// the server thread on a loaded machine. A server that holds the
// connection for a second request leaves an unfinished first reply
// waiting for the time-out, so that case waits less.
constexpr int kReadTimeoutMs = 200;
constexpr int kHeldReadTimeoutMs = 25;
const std::string kNextReply = "#NEXT#";
constexpr size_t kPieceSizes[] = {0, 1, 7, 64};

// What a completed transaction must show, from its own header lines.
void CheckCompleted(THTTPClient& Http, const std::string& Method) {
  // Code 0: the reply began without a status line, so body bytes went to
  // the document before the body step; the sizes below do not apply.
  if (Http.ResultCode() == 0) return;
  // Interim replies come first; the final one's lines from its status line on.
  TReplyFraming Framing;
  const std::vector<std::string>& Lines = Http.Headers().Lines();
  size_t From = 0;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (Lines[i].starts_with("HTTP/")) From = i;
  }
  for (size_t i = From; i < Lines.size(); ++i) InterpretHeaderLine(Lines[i], false, Framing);
  const int64_t Got = Http.Document().Size();
  if (Method == "HEAD" || Http.ResultCode() == 204 || Http.ResultCode() == 304) {
    FUZZ_CHECK(Got == 0);
    return;
  }
  if (Framing.TransferEncoding == TE_IDENTITY && Framing.Size > 0) {
    FUZZ_CHECK(Got == Framing.Size);
    FUZZ_CHECK(Http.DownloadSize() == Framing.Size);
  }
}

// A completed reply is made of the bytes the server sent for it: a first
// status line and a body read by length or to the end are found in them
// unchanged, whatever the other reply held. (A chunked body is not
// contiguous there, and without a status line the body may begin with
// interim lines.)
void CheckMadeOf(THTTPClient& Http, const std::string& Sent) {
  if (Http.ResultCode() == 0) return;
  FUZZ_CHECK(Http.Headers().Count() > 0 && Sent.find(Http.Headers()[0]) != std::string::npos);
  // Interim replies come first; the final one's lines from its status line on.
  TReplyFraming Framing;
  const std::vector<std::string>& Lines = Http.Headers().Lines();
  size_t From = 0;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (Lines[i].starts_with("HTTP/")) From = i;
  }
  for (size_t i = From; i < Lines.size(); ++i) InterpretHeaderLine(Lines[i], false, Framing);
  if (Framing.TransferEncoding == TE_CHUNKED) return;
  const std::string Body = Http.Document().DataString();
  FUZZ_CHECK(Sent.find(Body) != std::string::npos);
}

// Returns whether the transaction completed.
bool RunTransaction(THTTPClient& Http, const std::string& Method, bool AskContinue,
                    const std::string& Url) {
  Http.Clear();
  if (AskContinue) {
    Http.SetStatus100(true);
    Http.Document().Write("a=1", 3);
  }
  const bool Completed = Http.HTTPMethod(Method, Url);
  static const bool Verbose = std::getenv("PXNET_FUZZ_VERBOSE") != nullptr;
  if (Verbose)
    std::fprintf(stderr, "%s: completed=%d code=%d header lines=%d body=%lld error=%d local port=%d\n",
                 Method.c_str(), Completed, Http.ResultCode(), Http.Headers().Count(),
                 static_cast<long long>(Http.Document().Size()), Http.Sock()->LastError(),
                 Http.Sock()->GetLocalSinPort());
  if (Completed) CheckCompleted(Http, Method);
  return Completed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const uint8_t Flags = Data[0];
  const std::string Rest(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  const bool Http11 = Flags & 1;
  const std::string FirstMethod = (Flags & 2) ? "HEAD" : "GET";
  const bool Second = Flags & 4;
  const std::string SecondMethod = (Flags & 8) ? "HEAD" : "GET";
  const bool KeepOpen = Flags & 16;
  const bool AskContinue = Flags & 32;
  const size_t Piece = kPieceSizes[Flags >> 6];

  const size_t Split = Rest.find(kNextReply);
  pxfuzz::ServerReply First{Rest.substr(0, Split), true, KeepOpen, Piece};
  std::vector<pxfuzz::ServerReply> Replies{First};
  if (Second) {
    const std::string Next =
        Split == std::string::npos ? std::string() : Rest.substr(Split + kNextReply.size());
    Replies.push_back({Next, true, false, Piece});
  }

  pxfuzz::LoopbackPeer& Peer = pxfuzz::SharedPeer();
  const std::string Url = "http://127.0.0.1:" + Peer.PortText() + "/";
  Peer.Start(Replies);
  {
    THTTPClient Http;
    Http.SetTimeout(KeepOpen && Second ? kHeldReadTimeoutMs : kReadTimeoutMs);
    Http.SetProtocol(Http11 ? "1.1" : "1.0");
    if (RunTransaction(Http, FirstMethod, AskContinue, Url)) CheckMadeOf(Http, Replies[0].Bytes);
    // Bytes the first reply left over must never become the second reply.
    // A reply written in pieces is exempt: its late pieces may arrive only
    // after a reply that looked complete, as with any server that sends
    // more than it announced.
    if (Second && RunTransaction(Http, SecondMethod, AskContinue, Url) && Piece == 0)
      CheckMadeOf(Http, Replies[1].Bytes);
  }
  Peer.Stop();
  return 0;
}
