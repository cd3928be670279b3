// The framed transfer forms byte for byte against a scripted peer, the
// line-buffer interplay of RecvByte, PeekByte and CanReadEx, the RecvBlock
// bound, and the datagram pair on the datagram socket class.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "pxnet/blocksock.h"
#include "scripted_peer.h"

namespace {

using namespace pxnet;
using namespace pxtest::step;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;

// Milliseconds allowed for waits that are expected to succeed. A passing wait ends as soon as its
// data or the close arrives, so the size costs time only on failure.
constexpr int kWait = 5000;

std::string Bytes(std::initializer_list<int> Values) {
  std::string s;
  // Taking ints lets callers write values above 127, such as 0xFF, without a narrowing error. Zero
  // bytes survive because each value is appended singly, not read as a C string.
  for (int v : Values) s.push_back(static_cast<char>(v));
  return s;
}

// 0, 1, 2, ... 255, 0, 1, ... : every byte value, no two neighbours equal.
std::string Pattern(size_t Length) {
  std::string s(Length, '\0');
  // The mask wraps at 256, so in a 300-byte pattern index 299 holds 43. A shift of fewer than 256
  // positions therefore shows up as a mismatch.
  for (size_t i = 0; i < Length; ++i) s[i] = static_cast<char>(i & 0xFF);
  return s;
}

// Rewinds after writing, because the send forms start at the stream's current position and would
// otherwise find nothing left to send.
void Fill(TMemoryStream& Stream, const std::string& Data) {
  WriteStrToStream(Stream, Data);
  Stream.Seek(0);
}

// Uses the steady clock, so a change of the system time during a test cannot distort the
// measurement.
long ElapsedMs(std::chrono::steady_clock::time_point Since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - Since)
                               .count());
}

// A TCP client connected to a peer that plays one script.
struct Connection {
  // Must stay declared before Sock. The peer then exists, with its port known, when the
  // constructor connects, and it is destroyed only after the socket.
  ScriptedPeer Peer;
  TTCPBlockSocket Sock;
  // The one script is entry 0, which is why the tests ask for WaitForClosed(0) and Received(0). A
  // failed connect is not reported here, so each test checks LastError first.
  explicit Connection(PeerScript Script) : Peer({std::move(Script)}) {
    Sock.Connect(Peer.Host(), std::to_string(Peer.Port()));
  }
};

// ---------------------------------------------------------------- sending

struct SendCase {
  const char* Name;
  std::function<void(TBlockSocket&)> Act;
  std::string Wire;             // everything the peer must receive
  // These are the lengths seen by the write monitor, in order. They add up to the size of Wire,
  // and show whether a prefix travels with its data or in a write of its own.
  std::vector<int> SendCalls;   // the buffers handed to one send operation
};

TEST(TransferFormsTest, SendFormsPutExactBytesOnTheWire) {
  // A length of 300 is 1 * 256 + 44, so it needs two non-zero prefix bytes: 44, 1, 0, 0 in the
  // plain form and 0, 0, 1, 44 in net order.
  const std::string p300 = Pattern(300);
  const std::vector<SendCase> Cases = {
      {"byte", [](TBlockSocket& s) { s.SendByte(0xAB); }, Bytes({0xAB}), {1}},
      {"integer 1", [](TBlockSocket& s) { s.SendInteger(1); }, Bytes({1, 0, 0, 0}), {4}},
      {"integer -2", [](TBlockSocket& s) { s.SendInteger(-2); }, Bytes({0xFE, 0xFF, 0xFF, 0xFF}),
       {4}},
      {"integer order", [](TBlockSocket& s) { s.SendInteger(0x01020304); },
       Bytes({4, 3, 2, 1}), {4}},
      {"block", [](TBlockSocket& s) { s.SendBlock("abc"); }, Bytes({3, 0, 0, 0}) + "abc", {7}},
      {"empty block", [](TBlockSocket& s) { s.SendBlock(""); }, Bytes({0, 0, 0, 0}), {4}},
      {"stream", [&](TBlockSocket& s) { TMemoryStream m; Fill(m, p300); s.SendStream(m); },
       Bytes({44, 1, 0, 0}) + p300, {304}},
      {"stream net order",
       [&](TBlockSocket& s) { TMemoryStream m; Fill(m, p300); s.SendStreamNetOrder(m); },
       Bytes({0, 0, 1, 44}) + p300, {304}},
      {"stream raw", [&](TBlockSocket& s) { TMemoryStream m; Fill(m, p300); s.SendStreamRaw(m); },
       p300, {300}},
      {"stream from its position",
       [&](TBlockSocket& s) {
         TMemoryStream m;
         Fill(m, p300);
         // The prefix counts only what remains, 300 - 100 = 200, so the single write is 4 + 200 =
         // 204 bytes.
         m.SetPosition(100);
         s.SendStream(m);
       },
       Bytes({200, 0, 0, 0}) + p300.substr(100), {204}},
      {"stream in chunks, prefix with the first",
       [&](TBlockSocket& s) {
         TMemoryStream m;
         Fill(m, p300);
         // The limit applies to the stream data and not to the prefix: the writes are 4 + 128 =
         // 132, then 128, then the remaining 300 - 256 = 44.
         s.SetSendMaxChunk(128);
         s.SendStream(m);
       },
       Bytes({44, 1, 0, 0}) + p300, {132, 128, 44}},
      {"empty stream", [](TBlockSocket& s) { TMemoryStream m; s.SendStream(m); },
       Bytes({0, 0, 0, 0}), {4}},
      {"empty stream net order", [](TBlockSocket& s) { TMemoryStream m; s.SendStreamNetOrder(m); },
       Bytes({0, 0, 0, 0}), {4}},
      {"empty stream raw", [](TBlockSocket& s) { TMemoryStream m; s.SendStreamRaw(m); }, "", {}},
  };
  for (const SendCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    // Declared before the connection because the monitor holds a reference to it and must not
    // outlive it.
    std::vector<int> Calls;
    Connection k({Close()});
    ASSERT_EQ(k.Sock.LastError(), 0);
    k.Sock.SetOnMonitor([&](TBlockSocket*, bool Writing, const void*, int Len) {
      if (Writing) Calls.push_back(Len);
    });
    c.Act(k.Sock);
    EXPECT_EQ(k.Sock.LastError(), 0);
    // Received is compared only after the peer has seen this close. Checked earlier, some bytes
    // could still be on their way. LastError is read before it so that it reflects Act alone.
    k.Sock.CloseSocket();
    ASSERT_TRUE(k.Peer.WaitForClosed(0, kWait));
    EXPECT_EQ(k.Peer.Received(0), c.Wire);
    EXPECT_EQ(Calls, c.SendCalls);
  }
}

TEST(TransferFormsTest, SendStreamLeavesTheStreamAtItsEnd) {
  Connection k({Close()});
  ASSERT_EQ(k.Sock.LastError(), 0);
  TMemoryStream m;
  Fill(m, Pattern(300));
  k.Sock.SendStream(m);
  // Sending moves the position from 0 to 300, so sending the same stream again needs a Seek first.
  EXPECT_EQ(m.Position(), 300);
}

// -------------------------------------------------------------- receiving

struct RecvCase {
  const char* Name;
  std::vector<std::string> PeerSends;  // pieces, each in its own segment
  std::function<std::string(TBlockSocket&)> Act;
  std::string Result;  // what Act makes of the answer
  int Error;           // LastError after Act
  std::string Rest;    // everything still to be read after Act
};

// The member pointer lets the three stream receivers, which share one signature, run through the
// same code. The result is the stream's whole content.
std::string ReadStream(TBlockSocket& s, void (TBlockSocket::*Form)(TMemoryStream&, int)) {
  TMemoryStream m;
  (s.*Form)(m, kWait);
  return m.DataString();
}

TEST(TransferFormsTest, RecvFormsDecodeExactBytesAndLeaveTheRest) {
  const std::string p300 = Pattern(300);
  const std::string p17 = "ABCDEFGHIJKLMNOPQ";
  // The integer 4, 3, 2, 1 decodes as 4 + 3 * 256 + 2 * 65536 + 16777216 = 16909060. A block
  // length of -1 counts as empty: no error, and the following "x" stays readable. A block cut
  // short yields nothing at all; its two bytes are consumed and not handed out.
  const std::vector<RecvCase> Cases = {
      {"bytes",
       {Bytes({0, 0xFF}) + "z"},
       [](TBlockSocket& s) {
         // Two statements fix the order of the reads; within one expression the operands could be
         // evaluated either way round. The byte 0xFF must come back as 255, not as -1.
         const int a = s.RecvByte(kWait);
         const int b = s.RecvByte(kWait);
         return std::to_string(a) + "," + std::to_string(b);
       },
       "0,255", 0, "z"},
      {"integer 1", {Bytes({1, 0, 0, 0})},
       [](TBlockSocket& s) { return std::to_string(s.RecvInteger(kWait)); }, "1", 0, ""},
      {"integer -2 split over two segments", {Bytes({0xFE, 0xFF}), Bytes({0xFF, 0xFF})},
       [](TBlockSocket& s) { return std::to_string(s.RecvInteger(kWait)); }, "-2", 0, ""},
      {"integer byte order", {Bytes({4, 3, 2, 1})},
       [](TBlockSocket& s) { return std::to_string(s.RecvInteger(kWait)); }, "16909060", 0, ""},
      {"block, rest of the packet stays", {Bytes({3, 0, 0, 0}) + "abc" + "tail"},
       [](TBlockSocket& s) { return s.RecvBlock(kWait); }, "abc", 0, "tail"},
      {"block with its prefix split", {Bytes({3, 0}), Bytes({0, 0}) + "ab", "c"},
       [](TBlockSocket& s) { return s.RecvBlock(kWait); }, "abc", 0, ""},
      {"empty block", {Bytes({0, 0, 0, 0}) + "x"},
       [](TBlockSocket& s) { return s.RecvBlock(kWait); }, "", 0, "x"},
      {"negative block length", {Bytes({0xFF, 0xFF, 0xFF, 0xFF}) + "x"},
       [](TBlockSocket& s) { return s.RecvBlock(kWait); }, "", 0, "x"},
      {"block cut short by a close", {Bytes({5, 0, 0, 0}) + "ab"},
       [](TBlockSocket& s) { return s.RecvBlock(kWait); }, "", WSAECONNRESET, ""},
      {"block at the limit",
       {Bytes({16, 0, 0, 0}) + p17},
       [](TBlockSocket& s) {
         // The limit is inclusive and leaves out the four prefix bytes, so a block of exactly 16
         // passes and the 17th letter, Q, stays unread.
         s.SetMaxBlockSize(16);
         return s.RecvBlock(kWait);
       },
       p17.substr(0, 16), 0, "Q"},
      {"block over the limit",
       {Bytes({17, 0, 0, 0}) + p17},
       [](TBlockSocket& s) {
         // One byte over the limit is refused once the prefix has been read. The prefix is gone,
         // but all 17 data bytes are still there for the next reader.
         s.SetMaxBlockSize(16);
         return s.RecvBlock(kWait);
       },
       "", WSAENOBUFS, p17},
      {"stream", {Bytes({44, 1, 0, 0}) + p300 + "after"},
       [](TBlockSocket& s) { return ReadStream(s, &TBlockSocket::RecvStream); }, p300, 0, "after"},
      {"stream net order", {Bytes({0, 0, 1, 44}) + p300},
       [](TBlockSocket& s) { return ReadStream(s, &TBlockSocket::RecvStreamNetOrder); }, p300, 0,
       ""},
      {"stream appends at the position",
       {Bytes({2, 0, 0, 0}) + "yz"},
       [](TBlockSocket& s) {
         TMemoryStream m;
         // Writing leaves the position at 1, so the two received bytes land behind the "x" instead
         // of replacing it.
         WriteStrToStream(m, "x");
         s.RecvStream(m, kWait);
         return m.DataString();
       },
       "xyz", 0, ""},
      {"empty stream", {Bytes({0, 0, 0, 0}) + "x"},
       [](TBlockSocket& s) { return ReadStream(s, &TBlockSocket::RecvStream); }, "", 0, "x"},
      {"raw stream until the close", {"0123456789"},
       [](TBlockSocket& s) { return ReadStream(s, &TBlockSocket::RecvStreamRaw); }, "0123456789",
       WSAECONNRESET, ""},
      {"byte after a lone CR line end and a packet of just LF",
       {"ab\r", "\n", "C"},
       [](TBlockSocket& s) {
         // The lone CR already ends the line, so RecvString can return before the LF arrives. That
         // LF still belongs to the same line end, and RecvByte must skip it to deliver "C" instead
         // of a line feed.
         s.SetConvertLineEnd(true);
         const std::string line = s.RecvString(kWait);
         return line + "," + std::string(1, static_cast<char>(s.RecvByte(kWait)));
       },
       "ab,C", 0, ""},
  };
  // Once as is, once with a monitor, which makes the stream receivers
  // take the packet-by-packet road instead of the bulk one.
  for (const bool Observed : {false, true}) {
    for (const RecvCase& c : Cases) {
      SCOPED_TRACE(std::string(c.Name) + (Observed ? " (observed)" : ""));
      Connection k({SendPieces(c.PeerSends, 30), Close()});
      ASSERT_EQ(k.Sock.LastError(), 0);
      if (Observed) k.Sock.SetOnMonitor([](TBlockSocket*, bool, const void*, int) {});
      EXPECT_EQ(c.Act(k.Sock), c.Result);
      // Checked before the drain below, which sets LastError anew.
      EXPECT_EQ(k.Sock.LastError(), c.Error);
      TMemoryStream rest;
      // The raw form reads until the peer closes, so WSAECONNRESET is the normal end here. The
      // drain also shows that a refused block leaves the connection readable.
      k.Sock.RecvStreamRaw(rest, kWait);
      EXPECT_EQ(k.Sock.LastError(), WSAECONNRESET);
      EXPECT_EQ(rest.DataString(), c.Rest);
    }
  }
}

TEST(TransferFormsTest, RecvBlockOverTheDefaultLimitFailsWithoutWaiting) {
  // The announced two gigabytes never come; the refusal must not wait
  // for them (nor make room for them).
  Connection k({Send(Bytes({0xFF, 0xFF, 0xFF, 0x7F})), Sleep(3000), Close()});
  // The announced length is 2147483647, the largest positive int, so the rule for negative lengths
  // does not apply. No limit is set, which leaves the default one to refuse it.
  ASSERT_EQ(k.Sock.LastError(), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(k.Sock.RecvBlock(kWait), "");
  EXPECT_EQ(k.Sock.LastError(), WSAENOBUFS);
  EXPECT_EQ(k.Sock.LastErrorDesc(), "No Buffer space available");
  // The peer stays connected for 3000 ms, so finishing within 2500 shows that the refusal came
  // from the prefix alone and not from the close.
  EXPECT_LT(ElapsedMs(t0), 2500);
}

TEST(TransferFormsTest, RecvByteTimesOutAndEndsOnClose) {
  Connection k({Sleep(400), Close()});
  ASSERT_EQ(k.Sock.LastError(), 0);
  // The peer is silent for 400 ms, so 50 ms must run out. The returned 0 looks like a received
  // zero byte; only LastError tells them apart.
  EXPECT_EQ(k.Sock.RecvByte(50), 0);
  EXPECT_EQ(k.Sock.LastError(), WSAETIMEDOUT);
  // The timeout has not ended the connection: the next call waits on the same socket until the
  // close arrives, and again only LastError explains the 0.
  EXPECT_EQ(k.Sock.RecvInteger(kWait), 0);
  EXPECT_EQ(k.Sock.LastError(), WSAECONNRESET);
}

// ------------------------------------------------- line buffer interplay

TEST(TransferFormsTest, RecvBytePeekByteAndCanReadExAgainstTheLineBuffer) {
  // "XYZ" arrives with the line and waits in the line buffer; "Q" comes
  // on the socket much later.
  Connection k({Send("line\r\nXYZ"), Sleep(1500), Send("Q"), Close()});
  TTCPBlockSocket& s = k.Sock;
  ASSERT_EQ(s.LastError(), 0);
  ASSERT_EQ(s.RecvString(kWait), "line");
  ASSERT_EQ(s.LineBuffer(), "XYZ");
  // A snapshot taken once the line and "XYZ" are both off the socket. Later checks compare against
  // it: serving X, Y and Z adds nothing, reading Q adds one.
  const int counted = s.RecvCounter();

  // The socket is silent, yet buffered bytes make it ready at once.
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(s.CanReadEx(kWait));
  // "Q" is not sent until 1500 ms after the first packet, so an answer this quick can come only
  // from the buffer.
  EXPECT_LT(ElapsedMs(t0), 1000);

  // RecvByte serves the buffer without touching the socket.
  EXPECT_EQ(s.RecvByte(kWait), 'X');
  EXPECT_EQ(s.RecvCounter(), counted);

  // PeekByte looks at the socket, not at the buffer.
  EXPECT_EQ(s.PeekByte(50), 0);
  EXPECT_EQ(s.LastError(), WSAETIMEDOUT);
  EXPECT_EQ(s.PeekByte(kWait), 'Q');
  EXPECT_EQ(s.LastError(), 0);
  char peeked[8] = {};
  // Peeking again finds the same byte, since a peek removes nothing. The answer is 1, not 8,
  // because one byte is all that is waiting.
  EXPECT_EQ(s.PeekBuffer(peeked, sizeof peeked), 1);
  EXPECT_EQ(peeked[0], 'Q');
  EXPECT_EQ(s.LineBuffer(), "YZ");
  EXPECT_EQ(s.RecvCounter(), counted);

  // The peeked byte is still there after the buffered ones.
  EXPECT_EQ(s.RecvByte(kWait), 'Y');
  EXPECT_EQ(s.RecvByte(kWait), 'Z');
  EXPECT_EQ(s.RecvByte(kWait), 'Q');
  EXPECT_EQ(s.RecvCounter(), counted + 1);

  // With the buffer empty CanReadEx is CanRead: the close makes the
  // socket readable, and a peek there finds no byte but the close.
  EXPECT_TRUE(s.CanReadEx(kWait));
  EXPECT_EQ(s.PeekByte(kWait), 0);
  EXPECT_EQ(s.LastError(), WSAECONNRESET);
}

TEST(TransferFormsTest, CanReadExWithEmptyBufferWaitsLikeCanRead) {
  Connection k({Sleep(2000), Close()});
  ASSERT_EQ(k.Sock.LastError(), 0);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(k.Sock.CanReadEx(200));
  // The bound sits slightly below 200 to allow for timer granularity. The peer's 2000 ms pause
  // keeps its close from making the socket readable in the meantime.
  EXPECT_GE(ElapsedMs(t0), 190);
  // Running out of time is an ordinary false here, not an error as it is for RecvByte.
  EXPECT_EQ(k.Sock.LastError(), 0);
}

// -------------------------------------------------------------- datagrams

struct StatusLog {
  std::vector<std::pair<THookSocketReason, std::string>> Events;
  std::vector<std::pair<bool, std::string>> Monitored;
  // Both callbacks capture this log by address, so it must stay in place and outlive the socket.
  // Other status reasons are dropped so that Events holds only byte counts, as text.
  void Attach(TBlockSocket& s) {
    s.SetOnStatus([this](TBlockSocket*, THookSocketReason r, const std::string& v) {
      if (r == HR_ReadCount || r == HR_WriteCount) Events.emplace_back(r, v);
    });
    s.SetOnMonitor([this](TBlockSocket*, bool w, const void* b, int n) {
      // The buffer has no terminator, so the length decides. Copying keeps the bytes after the
      // receiver's own buffer is gone.
      Monitored.emplace_back(w, std::string(static_cast<const char*>(b), static_cast<size_t>(n)));
    });
  }
};

std::string RecvDatagram(TBlockSocket& s) {
  char buf[64];
  // RecvBufferFrom takes no timeout, so the wait is bounded here. The bracketed texts keep a
  // missing datagram and an error distinct from an empty result.
  if (!s.CanRead(kWait)) return "<nothing>";
  const int n = s.RecvBufferFrom(buf, sizeof buf);
  return n >= 0 ? std::string(buf, static_cast<size_t>(n)) : "<error>";
}

// The parameter is the loopback address to use, so the same test runs once per IP family.
class DatagramTest : public ::testing::TestWithParam<const char*> {};

TEST_P(DatagramTest, SendBufferToAndRecvBufferFromKeepDatagramsAndAddresses) {
  const std::string host = GetParam();
  StatusLog txLog, rxLog;  // outlives the sockets, whose close reports too
  TUDPBlockSocket rx, tx;
  // Port 0 lets the system choose a free port, which is read back for tx's Connect.
  rx.Bind(host, "0");
  ASSERT_EQ(rx.LastError(), 0);
  // Connect only fixes where tx's datagrams go.
  tx.Connect(host, std::to_string(rx.GetLocalSinPort()));
  ASSERT_EQ(tx.LastError(), 0);
  txLog.Attach(tx);
  rxLog.Attach(rx);
  // Datagrams bypass the read filter.
  rx.SetOnReadFilter([](TBlockSocket*, std::string& v) { v = "filtered"; });

  EXPECT_EQ(tx.SendBufferTo("ping", 4), 4);
  // Both datagrams are sent before either is read, so the two reads below show that they are not
  // merged into "pingtwo".
  EXPECT_EQ(tx.SendBufferTo("two", 3), 3);
  EXPECT_EQ(tx.SendCounter(), 7);
  EXPECT_EQ(RecvDatagram(rx), "ping");
  EXPECT_EQ(RecvDatagram(rx), "two");
  EXPECT_EQ(rx.LastError(), 0);
  EXPECT_EQ(rx.RecvCounter(), 7);
  EXPECT_EQ(rx.LineBuffer(), "");
  // The sender's address is where the answer goes.
  EXPECT_EQ(rx.GetRemoteSinIP(), tx.GetLocalSinIP());
  EXPECT_EQ(rx.GetRemoteSinPort(), tx.GetLocalSinPort());
  // rx was never connected; its target is the address taken from the last datagram it received.
  EXPECT_EQ(rx.SendBufferTo("pong", 4), 4);
  EXPECT_EQ(RecvDatagram(tx), "pong");

  using Ev = std::pair<THookSocketReason, std::string>;
  EXPECT_EQ(txLog.Events, (std::vector<Ev>{{HR_WriteCount, "4"}, {HR_WriteCount, "3"},
                                           {HR_ReadCount, "4"}}));
  EXPECT_EQ(rxLog.Events, (std::vector<Ev>{{HR_ReadCount, "4"}, {HR_ReadCount, "3"},
                                           {HR_WriteCount, "4"}}));
  using Mon = std::pair<bool, std::string>;
  EXPECT_EQ(rxLog.Monitored,
            (std::vector<Mon>{{false, "ping"}, {false, "two"}, {true, "pong"}}));

  // A stop makes either direction answer 0 with 10053 and move nothing.
  tx.SetStopFlag(true);
  EXPECT_EQ(tx.SendBufferTo("lost", 4), 0);
  EXPECT_EQ(tx.LastError(), WSAECONNABORTED);
  // The stop works once: the refused call clears the flag, so the "late" send below goes through
  // without a reset.
  EXPECT_FALSE(tx.StopFlag());
  // Nothing arriving within 200 ms shows that "lost" was never sent.
  EXPECT_FALSE(rx.CanRead(200));
  EXPECT_EQ(tx.SendBufferTo("late", 4), 4);
  // Making sure the datagram is waiting before the stop is set means the 0 below comes from the
  // stop and not from an empty socket.
  ASSERT_TRUE(rx.CanRead(kWait));
  rx.SetStopFlag(true);
  char buf[8];
  EXPECT_EQ(rx.RecvBufferFrom(buf, sizeof buf), 0);
  EXPECT_EQ(rx.LastError(), WSAECONNABORTED);
  // The stopped receive left the datagram queued and used up the flag, so an ordinary receive
  // still gets it.
  EXPECT_EQ(RecvDatagram(rx), "late");
}

INSTANTIATE_TEST_SUITE_P(Loopback, DatagramTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) {
                           return std::string(info.param[0] == ':' ? "IPv6" : "IPv4");
                         });

}  // namespace
