// Bytes a peer sends and the reads a socket makes of them, with everything
// the reads saw: shared by the tests that compare the ways of reading, over
// TCP and over TLS.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "pxnet/blocksock.h"

namespace pxtest {

// Direct: nothing observes the reads; observed: a hook does.
enum class Way { Direct, Observed };
inline const Way kWays[] = {Way::Direct, Way::Observed};

inline std::string Name(Way W) { return W == Way::Direct ? "direct" : "observed"; }

// A hook that observes nothing still makes every read go the observed way.
inline void Choose(pxnet::TBlockSocket& Sock, Way W) {
  if (W == Way::Observed)
    Sock.SetOnStatus([](pxnet::TBlockSocket*, pxnet::THookSocketReason, const std::string&) {});
}

// Everything a reader saw, to compare between ways and splits.
struct Outcome {
  std::vector<std::string> Results;
  std::vector<int> Errors;
  std::string Rest;  // what a read until close gets afterwards
  bool operator==(const Outcome&) const = default;
};

inline std::string ReadToClose(pxnet::TBlockSocket& Sock) {
  std::string All;
  for (int i = 0; i < 100000; ++i) {
    const std::string P = Sock.RecvPacket(3000);
    if (Sock.LastError() != 0) break;
    All += P;
  }
  return All;
}

using Reader = std::function<void(pxnet::TBlockSocket&, Outcome&)>;

struct ReaderCase {
  const char* Name;
  std::string Bytes;
  Reader Read;
};

inline Reader Lines(int Count, bool Convert) {
  return [=](pxnet::TBlockSocket& S, Outcome& O) {
    S.SetConvertLineEnd(Convert);
    for (int i = 0; i < Count; ++i) {
      O.Results.push_back(S.RecvString(3000));
      O.Errors.push_back(S.LastError());
    }
  };
}

inline Reader Block(int Len) {
  return [=](pxnet::TBlockSocket& S, Outcome& O) {
    O.Results.push_back(S.RecvBufferStr(Len, 3000));
    O.Errors.push_back(S.LastError());
  };
}

inline Reader LineThenStream(int64_t Size) {
  return [=](pxnet::TBlockSocket& S, Outcome& O) {
    O.Results.push_back(S.RecvString(3000));
    pxnet::TMemoryStream Stream;
    S.RecvStreamSize(Stream, 3000, Size);
    O.Results.push_back(Stream.DataString());
    O.Errors.push_back(S.LastError());
  };
}

inline std::string Pattern(size_t N) {
  std::string S;
  for (size_t i = 0; i < N; ++i) S += static_cast<char>('a' + i % 26);
  return S;
}

inline const std::vector<ReaderCase>& ReaderCases() {
  static const std::vector<ReaderCase> Cases = {
      {"two lines in one packet", "one\r\ntwo\r\n", Lines(3, false)},
      {"lone CR then LF", "one\r\ntwo\r", Lines(3, true)},
      {"LF CR pair and lone LF", "a\n\rb\nc\r\n", Lines(4, true)},
      {"unterminated last line", "one\r\npartial", Lines(2, false)},
      {"exact block with rest", "L\r\nabcd0123456789", Block(10)},
      {"stream after a line", "H\r\n" + Pattern(70000) + "tail", LineThenStream(70000)},
      {"stream cut short", "H\r\n" + Pattern(500), LineThenStream(600)},
  };
  return Cases;
}

}  // namespace pxtest
