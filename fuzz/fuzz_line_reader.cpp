// The socket's line and block readers on the fuzzer's bytes, sent by a
// real server on 127.0.0.1 that closes its side after the last byte.
//
// Input: a byte of choices, a byte with the number of reads (0-15), one
// byte per read, then the bytes the server sends.
//   choices: bit 0 ConvertLineEnd; bits 1-3 MaxLineLength from
//            kMaxLineLengths; bits 4-5 the server writes in pieces of 0
//            (at once), 1, 7 or 64 bytes
//   a read:  bits 0-2 which read; bits 3-7 its argument (a terminator or a
//            length from the tables below)
//
// Every read is checked against a model of the byte stream: what a read
// returns must be the next bytes of the stream, what stays in the line
// buffer must be what follows them, and once the server's end is seen
// every byte has been handed out exactly once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "loopback_peer.h"
#include "pxnet/blocksock.h"

using namespace pxnet;

namespace {

// Only a server that stalls makes a read wait; the server here never does.
constexpr int kReadTimeoutMs = 1000;
constexpr int kMaxLineLengths[] = {0, 1, 2, 3, 8, 64, 1000, 0};
constexpr size_t kPieceSizes[] = {0, 1, 7, 64};
const std::string kTerminators[] = {"\r\n", "\n", "\r", "\r\n\r\n", std::string(1, '\0'),
                                    "--",   "END", "\n\n"};
// 65536 and more go straight into the caller's memory.
constexpr int kLengths[] = {0,  1,  2,   3,   4,   5,   6,   7,   8,    9,    10,   15,   16,   17,   31,    32,
                            33, 63, 64, 100, 127, 128, 255, 256, 511, 512, 1000, 1023, 1024, 4096, 65535, 65536};

bool IsLineEnd(char C) { return C == '\r' || C == '\n'; }

class StreamModel {
 public:
  StreamModel(TTCPBlockSocket& Sock, std::string Sent) : FSock(Sock), S(std::move(Sent)) {}

  void Line(bool AsRecvString, const std::string& Term);
  void Packet();
  void BufferStr(int Len);
  void StreamSize(int Len);
  // Reads to the end; everything not handed out yet must arrive.
  void Drain();

 private:
  // The line buffer holds the stream's bytes from From on.
  bool BufferFits(size_t From) const {
    const std::string B = FSock.LineBuffer();
    return From + B.size() <= S.size() && S.compare(From, B.size(), B) == 0;
  }
  void CheckBuffer() const {
    if (Valid) FUZZ_CHECK(BufferFits(P));
  }

  TTCPBlockSocket& FSock;
  const std::string S;  // everything the server sends
  size_t P = 0;         // the bytes before P have been handed out
  bool Valid = true;    // false once a failed read has dropped an unknown count
};

void StreamModel::Line(bool AsRecvString, const std::string& Term) {
  const bool Convert = FSock.ConvertLineEnd() && Term == "\r\n";
  size_t End, After;
  if (Convert) {
    End = S.find_first_of("\r\n", P);
    // CR LF and LF CR are one line end; a lone CR or LF is one too.
    After = End == std::string::npos ? End
            : End + 1 < S.size() && IsLineEnd(S[End + 1]) && S[End + 1] != S[End] ? End + 2
                                                                                   : End + 1;
  } else {
    End = S.find(Term, P);
    After = End == std::string::npos ? End : End + Term.size();
  }
  const bool Found = End != std::string::npos;
  const std::string Want = Found ? S.substr(P, End - P) : std::string();

  const std::string Got = AsRecvString ? FSock.RecvString(kReadTimeoutMs)
                                       : FSock.RecvTerminated(kReadTimeoutMs, Term);
  const int Err = FSock.LastError();
  if (!Valid) return;
  const int Max = FSock.MaxLineLength();
  if (Err == 0) {
    FUZZ_CHECK(Found && Got == Want);
    FUZZ_CHECK(Max == 0 || Got.size() <= static_cast<size_t>(Max));
    P = After;
  } else if (Err == WSAENOBUFS) {
    // Too long: everything gathered stays, unless a whole line had been
    // found, which is then handed out (RecvString drops it).
    FUZZ_CHECK(Max != 0);
    if (!Got.empty()) {
      FUZZ_CHECK(!AsRecvString && Found && Got == Want);
      P = After;
    } else {
      // Either more than Max bytes stay, or a line was taken (RecvString
      // drops it; RecvTerminated returns it, so only an empty one looks
      // like this).
      const bool Kept = FSock.LineBuffer().size() > static_cast<size_t>(Max) && BufferFits(P);
      const bool Taken = Found && (AsRecvString || Want.empty()) && BufferFits(After);
      FUZZ_CHECK(Kept || Taken);
      if (Taken && !Kept) P = After;
      if (Taken && Kept) Valid = false;  // cannot tell which
    }
  } else {
    FUZZ_CHECK(Got.empty());
    // The server's end reached without a terminator: all of the rest is
    // in the line buffer.
    if (Err == WSAECONNRESET) FUZZ_CHECK(!Found && FSock.LineBuffer() == S.substr(P));
  }
  CheckBuffer();
}

void StreamModel::Packet() {
  const std::string Got = FSock.RecvPacket(kReadTimeoutMs);
  const int Err = FSock.LastError();
  if (!Valid) return;
  if (Err == 0) {
    FUZZ_CHECK(P + Got.size() <= S.size() && S.compare(P, Got.size(), Got) == 0);
    P += Got.size();
  } else {
    FUZZ_CHECK(Got.empty());
    if (Err == WSAECONNRESET) FUZZ_CHECK(P == S.size());
  }
  CheckBuffer();
}

void StreamModel::BufferStr(int Len) {
  const std::string Got = FSock.RecvBufferStr(Len, kReadTimeoutMs);
  const int Err = FSock.LastError();
  if (!Valid) return;
  if (Len < 1) {
    FUZZ_CHECK(Got.empty());
    return;
  }
  const size_t N = static_cast<size_t>(Len);
  if (Err == 0) {
    FUZZ_CHECK(Got.size() == N && P + N <= S.size() && S.compare(P, N, Got) == 0);
    P += N;
  } else if (Err == WSAECONNRESET) {
    // Fewer bytes than asked were left; they are taken and dropped.
    FUZZ_CHECK(Got.empty() && S.size() - P < N && FSock.LineBuffer().empty());
    P = S.size();
  } else {
    Valid = false;
  }
  CheckBuffer();
}

void StreamModel::StreamSize(int Len) {
  TMemoryStream M;
  FSock.RecvStreamSize(M, kReadTimeoutMs, Len);
  const int Err = FSock.LastError();
  const std::string Got = M.DataString();
  if (!Valid) return;
  FUZZ_CHECK(Got.size() <= static_cast<size_t>(Len));
  FUZZ_CHECK(P + Got.size() <= S.size() && S.compare(P, Got.size(), Got) == 0);
  if (Len > 0 && Err == 0) FUZZ_CHECK(Got.size() == static_cast<size_t>(Len));
  if (Len > 0 && Err == WSAECONNRESET) FUZZ_CHECK(Got.size() == S.size() - P);
  P += Got.size();
  CheckBuffer();
}

void StreamModel::Drain() {
  std::string Rest;
  int Err = 0;
  // Each round takes at least one byte or ends; the bound only guards
  // against a reader that keeps returning nothing.
  for (size_t Round = 0; Round <= S.size() + 4 && Err == 0; ++Round) {
    Rest += FSock.RecvPacket(kReadTimeoutMs);
    Err = FSock.LastError();
  }
  FUZZ_CHECK(Err != 0);
  if (Valid && Err == WSAECONNRESET) FUZZ_CHECK(Rest == S.substr(P));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const uint8_t Choices = Data[0];
  const size_t ReadCount = std::min<size_t>(Data[1] % 16, Size - 2);
  const uint8_t* Reads = Data + 2;
  std::string Sent(reinterpret_cast<const char*>(Reads + ReadCount), Size - 2 - ReadCount);

  pxfuzz::LoopbackPeer& Peer = pxfuzz::SharedPeer();
  Peer.Start({{Sent, false, false, kPieceSizes[(Choices >> 4) & 3]}});
  {
    TTCPBlockSocket Sock;
    Sock.Connect("127.0.0.1", Peer.PortText());
    FUZZ_CHECK(Sock.LastError() == 0);
    Sock.SetConvertLineEnd(Choices & 1);
    Sock.SetMaxLineLength(kMaxLineLengths[(Choices >> 1) & 7]);
    StreamModel Model(Sock, Sent);
    for (size_t I = 0; I < ReadCount; ++I) {
      const unsigned Arg = Reads[I] >> 3;
      switch (Reads[I] & 7) {
        case 0: Model.Line(true, "\r\n"); break;
        case 1:
        case 6: Model.Line(false, kTerminators[Arg % 8]); break;
        case 2: {
          // A terminator taken from the bytes sent, so that it occurs.
          const std::string Term = Sent.empty() ? std::string("x")
                                                : Sent.substr(Arg % Sent.size(), 1 + Arg % 3);
          Model.Line(false, Term);
          break;
        }
        case 3: Model.BufferStr(kLengths[Arg]); break;
        case 4:
        case 7: Model.Packet(); break;
        case 5: Model.StreamSize(kLengths[Arg]); break;
      }
    }
    Model.Drain();
  }
  Peer.Stop();
  return 0;
}
