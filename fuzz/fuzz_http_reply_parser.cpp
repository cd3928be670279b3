// The HTTP reply parser in memory, on the fuzzer's bytes cut into pieces:
// the pieces must not change what it finds, it takes no byte after the
// reply, and a whole body by length has its length.
//
// Input: one byte of choices, two bytes that choose where the reply is
// cut (their top two bits choose more), then the reply.
//   bit 0  a line ends at CR LF only (else also at a lone LF)
//   bit 1  the request was HEAD
//   bit 2  small bounds on lines, the header block and interim replies
//   bit 3  the document holds at most 32 bytes
//   bit 4  the reply to "Expect: 100-continue"
//   bit 5  the connection ends by a time-out (else the peer closes)
//   bit 6  the sink refuses the body past 16 bytes
//   bit 7  also fed a byte at a time (short inputs only)
// and of the two bytes:
//   bit 15 the peer resets the connection (unless it ends by a time-out)
//   bit 14 the request was HTTP/0.9: a reply without status line is body
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "reply_parser_run.h"

using pxtest::ReplyRun;
using pxtest::ReplyRunOptions;
using pxtest::RunReplyParser;

namespace {

ReplyRunOptions OptionsFrom(uint8_t Choices, uint32_t Seed) {
  ReplyRunOptions O;
  pxnet::THttpReplySettings& S = O.Settings;
  S.ConvertLineEnd = (Choices & 1) == 0;
  O.Head = (Choices & 2) != 0;
  if (Choices & 4) {
    S.MaxHeaderLineLength = 64;
    S.MaxChunkLineLength = 16;
    S.MaxHeaderBlockSize = 256;
    S.MaxHeaderLines = 8;
    S.MaxInterimReplies = 2;
  }
  S.MaxBody = (Choices & 8) ? 32 : 0;
  S.LineEndForLostStatus = (Choices & 8) != 0;
  S.Probe = (Choices & 16) != 0;
  O.EndError = (Choices & 32) ? pxnet::WSAETIMEDOUT : pxnet::WSAECONNRESET;
  O.RefuseAfter = (Choices & 64) ? 16 : -1;
  O.EndByReset = (Seed & 0x8000) != 0;
  S.NoStatusLineIsBody = (Seed & 0x4000) != 0;
  return O;
}

// Up to 16 cut positions from a 16-bit seed.
void CutsFrom(uint32_t Seed, size_t Size, std::vector<size_t>& Cuts) {
  Cuts.clear();
  if (Size < 2) return;
  uint32_t X = Seed * 2654435761u + 1;
  const size_t Count = 1 + Seed % 16;
  for (size_t i = 0; i < Count; ++i) {
    X ^= X << 13;
    X ^= X >> 17;
    X ^= X << 5;
    Cuts.push_back(1 + X % (Size - 1));
  }
  std::sort(Cuts.begin(), Cuts.end());
  Cuts.erase(std::unique(Cuts.begin(), Cuts.end()), Cuts.end());
}

// A sink refuses a whole piece, so how much body came before a refusal
// depends on the cuts; the rest does not.
bool SameOutcome(const ReplyRun& A, const ReplyRun& B, const ReplyRunOptions& O) {
  if (O.RefuseAfter < 0) return A == B;
  if (A.Stage != B.Stage || A.Error != B.Error || A.Code != B.Code) return false;
  const std::string& Shorter = A.Body.size() < B.Body.size() ? A.Body : B.Body;
  const std::string& Longer = A.Body.size() < B.Body.size() ? B.Body : A.Body;
  return Longer.compare(0, Shorter.size(), Shorter) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 3) return 0;
  const uint8_t Choices = Data[0];
  const uint32_t Seed = static_cast<uint32_t>(Data[1]) | static_cast<uint32_t>(Data[2]) << 8;
  const std::string_view Reply(reinterpret_cast<const char*>(Data) + 3, Size - 3);
  const ReplyRunOptions O = OptionsFrom(Choices, Seed);
  // One parser for every run, as a client keeps one from reply to reply;
  // the runs' buffers are kept too, so that a run allocates next to nothing.
  static pxnet::THttpReplyParser Parser;
  static ReplyRun Whole, Other;
  static std::vector<size_t> Cuts;

  RunReplyParser(Parser, Reply, {}, O, Whole);
  CutsFrom(Seed, Reply.size(), Cuts);
  RunReplyParser(Parser, Reply, Cuts, O, Other);
  FUZZ_CHECK(SameOutcome(Other, Whole, O));
  if ((Choices & 128) && Reply.size() <= 64) {
    Cuts.clear();
    for (size_t i = 1; i < Reply.size(); ++i) Cuts.push_back(i);
    RunReplyParser(Parser, Reply, Cuts, O, Other);
    FUZZ_CHECK(SameOutcome(Other, Whole, O));
  }

  FUZZ_CHECK(Whole.Consumed <= Reply.size());
  if (O.Settings.MaxBody > 0) FUZZ_CHECK(static_cast<int64_t>(Whole.Body.size()) <= O.Settings.MaxBody);
  if (Whole.Stage != pxnet::TReplyStage::Done) return 0;
  // What the reply took is the reply: those bytes alone give the same.
  if (Whole.Consumed < Reply.size()) {
    RunReplyParser(Parser, Reply.substr(0, Whole.Consumed), {}, O, Other);
    FUZZ_CHECK(Other == Whole);
  }
  // Code 0 after an interim reply: the line that was no status line is
  // body too.
  const bool NoBody = O.Head || Whole.Code == 204 || Whole.Code == 304;
  if (!NoBody && Whole.Code != 0 && Whole.TransferEncoding == pxnet::TE_IDENTITY && Whole.Size > 0) {
    FUZZ_CHECK(static_cast<int64_t>(Whole.Body.size()) == Whole.Size);
    FUZZ_CHECK(Whole.DownloadSize == Whole.Size);
  }
  return 0;
}
