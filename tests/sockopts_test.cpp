// Delayed socket options read back from the system, the status events of
// a whole connection, monitor and read filter, heartbeat, bandwidth
// pacing and a stop set from another thread.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pxnet/blocksock.h"
#include "scripted_peer.h"

namespace {

using namespace pxnet;
using namespace pxtest::step;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;

// Drives TCP and UDP sockets over loopback and compares what their hooks report with what the
// kernel or a scripted peer saw. A table pairs socket options with readers that turn the kernel's
// value into text, and two tests run it, one before the socket exists and one after. The later
// tests collect hook calls in vectors and counters, which are declared ahead of the socket so that
// they outlive it. Time limits leave wide margins for a slow machine; kWait is the longest single
// wait for the peer, in milliseconds.
constexpr int kWait = 5000;

// The steady clock is unaffected by changes to the system time. The cast drops the fraction, so
// 299.9 ms counts as 299, which is why the pacing test allows a small shortfall.
long ElapsedMs(std::chrono::steady_clock::time_point Since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - Since)
                               .count());
}

// ------------------------------------------------- reading options back

int IntOption(TSocket s, int Level, int Name) {
  int v = -1;
  socklen_t n = sizeof v;
  // A failed call gives -1000, which matches no expected value in the option table, so it cannot
  // pass for a successful read.
  if (::getsockopt(static_cast<int>(s), Level, Name, &v, &n) != 0) return -1000;
  return v;
}

std::function<std::string(TSocket)> Int(int Level, int Name) {
  // Level and Name are captured by copy because the returned reader is kept in a table and runs
  // long after this call has ended.
  return [=](TSocket s) { return std::to_string(IntOption(s, Level, Name)); };
}

std::function<std::string(TSocket)> TimeoutMs(int Name) {
  return [=](TSocket s) {
    timeval tv{};
    socklen_t n = sizeof tv;
    ::getsockopt(static_cast<int>(s), SOL_SOCKET, Name, &tv, &n);
    // Joins both parts of the timeval: 1500 ms comes back as 1 second and 500000 microseconds,
    // giving 1000 + 500.
    return std::to_string(tv.tv_sec * 1000 + tv.tv_usec / 1000);
  };
}

std::string Linger(TSocket s) {
  linger l{};
  socklen_t n = sizeof l;
  ::getsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, &n);
  // Reports switch and duration together, so that 3000 ms with linger on reads "1,3" and a wrong
  // unit shows as a wrong second number.
  return std::to_string(l.l_onoff) + "," + std::to_string(l.l_linger);
}

std::string NonBlocking(TSocket s) {
  return (::fcntl(static_cast<int>(s), F_GETFL) & O_NONBLOCK) ? "1" : "0";
}

// On/off options such as SOT_Reuse are set through Enabled and numeric ones such as SOT_TTL
// through Value; SOT_Linger uses both.
TSocketOption Opt(TSocketOptionType Kind, bool Enabled, int Value) {
  TSocketOption o;
  o.Option = Kind;
  o.Enabled = Enabled;
  o.Value = Value;
  return o;
}

struct OptionCase {
  const char* Name;
  bool Datagram;     // multicast and broadcast need a datagram socket
  const char* Host;  // the family of the socket
  TSocketOption Option;
  // Returns text whatever the option's system type is, so that one comparison with Expected serves
  // integers, timeouts, linger and file flags.
  std::function<std::string(TSocket)> Read;
  std::string Expected;  // differs from what a fresh socket has
};

// Both kinds come back through the base class, which lets the two table tests treat them alike.
std::unique_ptr<TBlockSocket> NewSocket(bool Datagram) {
  if (Datagram) return std::make_unique<TUDPBlockSocket>();
  return std::make_unique<TTCPBlockSocket>();
}

// Expected values must differ from the system's defaults, or a setting that was never applied
// would go unnoticed. Multicast loop is therefore switched off, as it starts switched on, while
// reuse and broadcast are switched on.
std::vector<OptionCase> OptionCases() {
  return {
      // Linux doubles the buffer sizes it is given.
      {"recv buffer", false, "127.0.0.1", Opt(SOT_RecvBuff, false, 32768), Int(SOL_SOCKET, SO_RCVBUF),
       "65536"},
      {"send buffer", false, "127.0.0.1", Opt(SOT_SendBuff, false, 32768), Int(SOL_SOCKET, SO_SNDBUF),
       "65536"},
      // Milliseconds in, a timeval in the system.
      {"recv timeout", false, "127.0.0.1", Opt(SOT_RecvTimeout, false, 1500),
       TimeoutMs(SO_RCVTIMEO), "1500"},
      {"send timeout", false, "127.0.0.1", Opt(SOT_SendTimeout, false, 2000),
       TimeoutMs(SO_SNDTIMEO), "2000"},
      // Milliseconds in, whole seconds in the system.
      {"linger", false, "127.0.0.1", Opt(SOT_Linger, true, 3000), Linger, "1,3"},
      {"non-blocking", false, "127.0.0.1", Opt(SOT_NonBlock, true, 0), NonBlocking, "1"},
      {"reuse", false, "127.0.0.1", Opt(SOT_Reuse, true, 0), Int(SOL_SOCKET, SO_REUSEADDR), "1"},
      {"ttl IPv4", false, "127.0.0.1", Opt(SOT_TTL, false, 17), Int(IPPROTO_IP, IP_TTL), "17"},
      {"ttl IPv6", false, "::1", Opt(SOT_TTL, false, 17), Int(IPPROTO_IPV6, IPV6_UNICAST_HOPS),
       "17"},
      {"broadcast", true, "127.0.0.1", Opt(SOT_Broadcast, true, 0), Int(SOL_SOCKET, SO_BROADCAST),
       "1"},
      {"multicast ttl IPv4", true, "127.0.0.1", Opt(SOT_MulticastTTL, false, 5),
       Int(IPPROTO_IP, IP_MULTICAST_TTL), "5"},
      {"multicast ttl IPv6", true, "::1", Opt(SOT_MulticastTTL, false, 5),
       Int(IPPROTO_IPV6, IPV6_MULTICAST_HOPS), "5"},
      {"multicast loop IPv4", true, "127.0.0.1", Opt(SOT_MulticastLoop, false, 0),
       Int(IPPROTO_IP, IP_MULTICAST_LOOP), "0"},
      {"multicast loop IPv6", true, "::1", Opt(SOT_MulticastLoop, false, 0),
       Int(IPPROTO_IPV6, IPV6_MULTICAST_LOOP), "0"},
  };
}

TEST(SocketOptionsTest, QueuedOptionIsAppliedAfterCreationAndBeforeOnCreateSocket) {
  for (const OptionCase& c : OptionCases()) {
    SCOPED_TRACE(c.Name);
    // Whatever a hook writes to outlives the socket, whose close reports too.
    std::string AtCreateStatus = "not seen", AtCreateHook = "not seen";
    auto s = NewSocket(c.Datagram);
    s->SetOnStatus([&](TBlockSocket* Sender, THookSocketReason r, const std::string&) {
      // The hook runs for other events too, such as the later bind and close, so the reading is
      // confined to the moment of creation.
      if (r == HR_SocketCreate) AtCreateStatus = c.Read(Sender->Socket());
    });
    s->SetOnCreateSocket([&](TBlockSocket* Sender) { AtCreateHook = c.Read(Sender->Socket()); });
    s->DelayedOption(c.Option);
    EXPECT_EQ(s->DelayedOptionCount(), 1);
    // The address decides the family, so this is the call that creates the socket and works off
    // the queue. Port 0 lets the system choose a free port, which keeps test runs from colliding.
    s->Bind(c.Host, "0");
    ASSERT_EQ(s->LastError(), 0);
    EXPECT_NE(AtCreateStatus, c.Expected);  // the socket exists, the option not yet
    // The starting text "not seen" equals no expected value, so this also fails if the hook never
    // ran.
    EXPECT_EQ(AtCreateHook, c.Expected);
    EXPECT_EQ(c.Read(s->Socket()), c.Expected);
    EXPECT_EQ(s->DelayedOptionCount(), 0);
  }
}

TEST(SocketOptionsTest, OptionIsAppliedAtOnceWhenTheSocketExists) {
  for (const OptionCase& c : OptionCases()) {
    SCOPED_TRACE(c.Name);
    auto s = NewSocket(c.Datagram);
    s->Bind(c.Host, "0");
    ASSERT_EQ(s->LastError(), 0);
    // Proves that the fresh socket does not hold the value already; without this the last
    // comparison could succeed though the option had no effect.
    ASSERT_NE(c.Read(s->Socket()), c.Expected);
    s->DelayedOption(c.Option);
    // A count of zero shows that the option was not queued for some later socket as well.
    EXPECT_EQ(s->DelayedOptionCount(), 0);
    EXPECT_EQ(c.Read(s->Socket()), c.Expected);
  }
}

// Two options are set twice with opposite or different values, interleaved, so the last setting
// must win. Applied in order they leave a buffer of 40000, which Linux doubles to 80000, and a
// blocking socket; in reverse order they would leave 40000 and "1".
TEST(SocketOptionsTest, QueuedOptionsAreAppliedInTheOrderTheyWereSet) {
  std::string SeenByHook;
  TTCPBlockSocket s;
  s.SetOnCreateSocket([&](TBlockSocket* Sender) {
    SeenByHook = std::to_string(IntOption(Sender->Socket(), SOL_SOCKET, SO_RCVBUF));
  });
  s.SetSizeRecvBuffer(20000);
  s.DelayedOption(Opt(SOT_NonBlock, true, 0));
  s.SetSizeRecvBuffer(40000);
  s.DelayedOption(Opt(SOT_NonBlock, false, 0));
  s.Bind("127.0.0.1", "0");
  ASSERT_EQ(s.LastError(), 0);
  EXPECT_EQ(SeenByHook, "80000");
  EXPECT_EQ(IntOption(s.Socket(), SOL_SOCKET, SO_RCVBUF), 80000);
  EXPECT_EQ(NonBlocking(s.Socket()), "0");
}

TEST(SocketOptionsTest, CloseDropsQueuedOptionsAndNewSocketsStartAfresh) {
  TTCPBlockSocket fresh;
  fresh.Bind("127.0.0.1", "0");
  ASSERT_EQ(fresh.LastError(), 0);
  // The default buffer size depends on the system's configuration, so it is measured on an
  // untouched socket instead of being written down.
  const int Default = IntOption(fresh.Socket(), SOL_SOCKET, SO_RCVBUF);
  // 8192 is the doubled 4096 set below. If it were the default too, a dropped option and an
  // applied one would look the same.
  ASSERT_NE(Default, 8192);

  TTCPBlockSocket s;
  s.SetSizeRecvBuffer(4096);  // queued, then dropped unapplied
  s.CloseSocket();
  EXPECT_EQ(s.DelayedOptionCount(), 0);
  s.Bind("127.0.0.1", "0");
  ASSERT_EQ(s.LastError(), 0);
  EXPECT_EQ(IntOption(s.Socket(), SOL_SOCKET, SO_RCVBUF), Default);

  s.SetSizeRecvBuffer(4096);  // applied at once, not remembered
  EXPECT_EQ(IntOption(s.Socket(), SOL_SOCKET, SO_RCVBUF), 8192);
  // The second round covers an option that reached a live socket: the socket made after this close
  // must show the default again.
  s.CloseSocket();
  s.Bind("127.0.0.1", "0");
  ASSERT_EQ(s.LastError(), 0);
  EXPECT_EQ(IntOption(s.Socket(), SOL_SOCKET, SO_RCVBUF), Default);
}

// ---------------------------------------------------------- status events

using Event = std::pair<std::string, std::string>;

// The reason's numeric value is the index, so the names have to stay in the order of the
// enumeration, and a new reason needs its entry here.
const char* ReasonName(THookSocketReason r) {
  static const char* const Names[] = {"ResolvingBegin", "ResolvingEnd", "SocketCreate",
                                      "SocketClose",    "Bind",         "Connect",
                                      "CanRead",        "CanWrite",     "Listen",
                                      "Accept",         "ReadCount",    "WriteCount",
                                      "Wait",           "Error"};
  return Names[r];
}

// Log is captured by reference and must outlive the socket, which can still report while it is
// being destroyed. The after-connect hook writes to the same log, so its place among the status
// events can be checked.
void RecordEvents(TTCPBlockSocket& s, std::vector<Event>& Log) {
  s.SetOnStatus([&Log](TBlockSocket*, THookSocketReason r, const std::string& v) {
    Log.emplace_back(ReasonName(r), v);
  });
  s.SetOnAfterConnect([&Log](TBlockSocket*) { Log.emplace_back("(after connect)", ""); });
}

TEST(StatusEventsTest, ConnectTransferAndCloseReportEveryStepInOrder) {
  ScriptedPeer peer({{RecvBytes(5), Send("world"), Close()}});
  const std::string at = "127.0.0.1:" + std::to_string(peer.Port());
  std::vector<Event> Log;
  TTCPBlockSocket s;
  RecordEvents(s, Log);

  // The HTTP client's opening: close, wildcard bind (no socket yet), connect.
  s.CloseSocket();
  s.Bind("0.0.0.0", "0");
  s.Connect("127.0.0.1", std::to_string(peer.Port()));
  s.SendString("hello");
  ASSERT_TRUE(s.CanRead(kWait));
  EXPECT_EQ(s.RecvPacket(kWait), "world");
  EXPECT_EQ(s.RecvPacket(kWait), "");  // the peer has closed
  // An orderly close by the peer is reported as a connection reset, with the empty packet as its
  // only other sign.
  EXPECT_EQ(s.LastError(), WSAECONNRESET);
  s.CloseSocket();

  // The first SocketClose is expected although no socket existed yet, and the wildcard bind leaves
  // no Bind entry. The error text joins the numeric code, 10054 for WSAECONNRESET, and its
  // description with a comma.
  const std::vector<Event> Expected = {
      {"SocketClose", ""},
      {"ResolvingBegin", at},
      {"ResolvingEnd", at},
      {"SocketCreate", "IPv4"},
      {"Connect", at},
      {"(after connect)", ""},
      {"WriteCount", "5"},
      {"CanRead", ""},
      {"ReadCount", "5"},
      {"CanRead", ""},
      {"Error", "10054,Connection reset by peer"},
      {"SocketClose", ""},
  };
  EXPECT_EQ(Log, Expected);
}

TEST(StatusEventsTest, RefusedConnectReportsTheErrorAndSkipsAfterConnect) {
  std::string port;
  {
    TTCPBlockSocket probe;  // a loopback port nobody listens on
    probe.Bind("127.0.0.1", "0");
    // The port has to be read while the probe is still open. The end of the block closes the
    // probe, after which a connection to that port is refused.
    port = std::to_string(probe.GetLocalSinPort());
  }
  const std::string at = "127.0.0.1:" + port;
  std::vector<Event> Log;
  TTCPBlockSocket s;
  RecordEvents(s, Log);
  s.Connect("127.0.0.1", port);
  EXPECT_EQ(s.LastError(), WSAECONNREFUSED);
  // The error comes before the Connect event, which is reported for a failed attempt as well; a
  // handler that needs a working connection has to use the after-connect hook.
  const std::vector<Event> Expected = {
      {"ResolvingBegin", at}, {"ResolvingEnd", at},
      {"SocketCreate", "IPv4"}, {"Error", "10061,Connection refused"},
      {"Connect", at},
  };
  EXPECT_EQ(Log, Expected);
}

// ------------------------------------------------ monitor and read filter

struct FilterCase {
  const char* Name;
  // Changes the received data in place; null leaves the socket without a filter.
  THookDataFilter Filter;
  std::string Delivered;
};

TEST(MonitorAndFilterTest, MonitorSeesRawBytesAndFilterMayOnlyShortenOrRewrite) {
  const std::vector<FilterCase> Cases = {
      {"no filter", nullptr, "hello world"},
      {"shortens",
       [](TBlockSocket*, std::string& v) { std::erase(v, 'o'); },
       "hell wrld"},
      {"rewrites",
       [](TBlockSocket*, std::string& v) {
         // The detour through unsigned char is needed because toupper is undefined for negative
         // values, which a plain char can hold.
         for (char& ch : v) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
       },
       "HELLO WORLD"},
      {"cannot lengthen", [](TBlockSocket*, std::string& v) { v = "0123456789ABCDEF"; },
       "0123456789A"},
  };
  // The last case's filter supplies 16 characters for 11 received bytes, and the result is cut to
  // the first 11, "0123456789A".
  for (const FilterCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    // The peer answers only after three bytes, so the whole "abc" must have arrived before "hello
    // world" is sent.
    ScriptedPeer peer({{RecvBytes(3), Send("hello world"), Close()}});
    std::vector<std::pair<bool, std::string>> Seen;
    std::vector<std::string> Writes;
    TTCPBlockSocket s;
    s.SetOnMonitor([&](TBlockSocket*, bool w, const void* b, int n) {
      // The data comes as pointer and length without a terminator, so the string is built from
      // both. The flag is true for sent data.
      Seen.emplace_back(w, std::string(static_cast<const char*>(b), static_cast<size_t>(n)));
    });
    s.SetOnStatus([&](TBlockSocket*, THookSocketReason r, const std::string& v) {
      if (r == HR_WriteCount) Writes.push_back(v);
    });
    s.SetOnReadFilter(c.Filter);
    s.Connect(peer.Host(), std::to_string(peer.Port()));
    ASSERT_EQ(s.LastError(), 0);
    s.SetSendMaxChunk(2);
    s.SendString("abc");  // two pieces, one look for the monitor
    ASSERT_TRUE(s.CanRead(kWait));
    EXPECT_EQ(s.RecvPacket(kWait), c.Delivered);
    // Counts the bytes from the network, so it stays 11 even where the filter delivers only 9.
    EXPECT_EQ(s.RecvCounter(), 11);
    using Mon = std::pair<bool, std::string>;
    EXPECT_EQ(Seen, (std::vector<Mon>{{true, "abc"}, {false, "hello world"}}));
    // With pieces of at most 2 bytes, "abc" goes out as 2 + 1, and each piece has its own
    // WriteCount.
    EXPECT_EQ(Writes, (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(peer.Received(0), "abc");
  }
}

// --------------------------------------------------------------- heartbeat

struct HeartbeatCase {
  const char* Name;
  // Milliseconds between calls during a wait; 0 turns the calls off, those at transfers included.
  int Rate;
  std::function<void(TBlockSocket&)> Act;
  int Calls;
};

TEST(HeartbeatTest, CalledPerIntervalOfALongCanReadAndAtEachTransfer) {
  const std::vector<HeartbeatCase> Cases = {
      // 1000 ms in 100 ms passes: one immediate poll, then 10 + 1 passes.
      {"long wait", 100, [](TBlockSocket& s) { EXPECT_FALSE(s.CanRead(1000)); }, 11},
      {"long wait, rate 0", 0, [](TBlockSocket& s) { EXPECT_FALSE(s.CanRead(300)); }, 0},
      {"send", 100, [](TBlockSocket& s) { s.SendString("x"); }, 1},
      {"send, rate 0", 0, [](TBlockSocket& s) { s.SendString("x"); }, 0},
  };
  for (const HeartbeatCase& c : Cases) {
    SCOPED_TRACE(c.Name);
    // The peer stays silent for ten seconds, far longer than any wait in the table, so CanRead can
    // only run out.
    ScriptedPeer peer({{Sleep(10000), Close()}});
    int Calls = 0;
    TTCPBlockSocket s;
    s.Connect(peer.Host(), std::to_string(peer.Port()));
    ASSERT_EQ(s.LastError(), 0);
    // Installed after the connect, so that calls made while connecting are not counted.
    s.SetOnHeartbeat([&](TBlockSocket*) { ++Calls; });
    s.SetHeartbeatRate(c.Rate);
    c.Act(s);
    EXPECT_EQ(s.LastError(), 0);
    EXPECT_EQ(Calls, c.Calls);
  }
}

TEST(HeartbeatTest, HandlerSettingStopFlagEndsTheWaitWithoutError) {
  ScriptedPeer peer({{Sleep(10000), Close()}});
  int Calls = 0;
  TTCPBlockSocket s;
  s.Connect(peer.Host(), std::to_string(peer.Port()));
  ASSERT_EQ(s.LastError(), 0);
  s.SetHeartbeatRate(100);
  s.SetOnHeartbeat([&](TBlockSocket* Sender) {
    // The third call comes after a fraction of the 5000 ms wait. Calls staying at 3 shows that no
    // further pass follows the stop.
    if (++Calls == 3) Sender->SetStopFlag(true);
  });
  EXPECT_FALSE(s.CanRead(5000));
  EXPECT_EQ(Calls, 3);
  EXPECT_EQ(s.LastError(), 0);
  // The wait clears the flag when it ends, so the next operation is not stopped by it.
  EXPECT_FALSE(s.StopFlag());
}

// ---------------------------------------------------------- bandwidth

struct PacingCase {
  const char* Name;
  int Limit;
  bool Paced;
};

TEST(BandwidthTest, PacingIsReportedThroughWaitEvents) {
  for (const PacingCase& c : {PacingCase{"1000 bytes/s both ways", 1000, true},
                              PacingCase{"unlimited", 0, false}}) {
    SCOPED_TRACE(c.Name);
    // The second block is held back until "go" arrives, so the first read cannot find more than
    // its 300 bytes.
    ScriptedPeer peer({{Send(std::string(300, 'r')), RecvBytes(2), Send(std::string(300, 's')),
                        RecvBytes(1000), Close()}});
    std::vector<int> Waits;
    TTCPBlockSocket s;
    s.SetOnStatus([&](TBlockSocket*, THookSocketReason r, const std::string& v) {
      // The event's text is the planned wait in milliseconds.
      if (r == HR_Wait) Waits.push_back(std::stoi(v));
    });
    s.SetMaxBandwidth(c.Limit);
    s.Connect(peer.Host(), std::to_string(peer.Port()));
    ASSERT_EQ(s.LastError(), 0);
    // Started after the connect, so that Elapsed covers the transfers and their waits alone.
    const auto t0 = std::chrono::steady_clock::now();
    // Receive 300 (books 300 ms), signal, receive 300 more: that read waits.
    EXPECT_EQ(s.RecvBufferStr(300, kWait), std::string(300, 'r'));
    s.SendString("go");
    EXPECT_EQ(s.RecvBufferStr(300, kWait), std::string(300, 's'));
    // Send 500 (books 500 ms), then 500 more: that send waits.
    s.SendString(std::string(500, 'x'));
    s.SendString(std::string(500, 'y'));
    EXPECT_EQ(s.LastError(), 0);
    // 1002 is the 2 bytes of "go" plus two blocks of 500.
    ASSERT_TRUE(peer.WaitForReceived(0, 1002, kWait));
    const long Elapsed = ElapsedMs(t0);
    if (!c.Paced) {
      EXPECT_THAT(Waits, ::testing::IsEmpty());
      continue;
    }
    // Exactly two waits: a transfer is delayed by what earlier ones in its own direction booked,
    // so the first read and the first large send pass without one.
    ASSERT_EQ(Waits.size(), 2u);
    // The limit of 1000 bytes/s turns 300 bytes into 300 ms. Time that has passed since the
    // booking is subtracted, so the wait may be shorter but not longer.
    EXPECT_GT(Waits[0], 100);
    EXPECT_LE(Waits[0], 300);
    EXPECT_GT(Waits[1], 200);
    EXPECT_LE(Waits[1], 500);
    // The waits were slept; anything may add to them, nothing may cut them.
    EXPECT_GE(Elapsed, Waits[0] + Waits[1] - 2);
    EXPECT_LT(Elapsed, Waits[0] + Waits[1] + 3000);
  }
}

// ------------------------------------------------------ stop from outside

// Sets the socket's stop flag from another thread after a delay.
class StopLater {
 public:
  // The thread holds a reference to the socket, so the socket must outlive this object.
  StopLater(TBlockSocket& Sock, int DelayMs)
      : FThread([&Sock, DelayMs] {
          std::this_thread::sleep_for(std::chrono::milliseconds(DelayMs));
          Sock.SetStopFlag(true);
        }) {}
  // Destroying a thread that was not joined would end the program. Joining also means that the
  // flag has been set by the time the enclosing block is left.
  ~StopLater() { FThread.join(); }

 private:
  std::thread FThread;
};

TEST(StopFlagTest, StopFromAnotherThreadEndsABandwidthWaitAndTheNextSendAborts) {
  ScriptedPeer peer({{Close()}});
  std::vector<int> Waits;
  TTCPBlockSocket s;
  s.SetOnStatus([&](TBlockSocket*, THookSocketReason r, const std::string& v) {
    if (r == HR_Wait) Waits.push_back(std::stoi(v));
  });
  s.Connect(peer.Host(), std::to_string(peer.Port()));
  ASSERT_EQ(s.LastError(), 0);
  s.SetMaxSendBandwidth(1000);
  s.SendString(std::string(4000, 'a'));  // books four seconds
  ASSERT_EQ(s.LastError(), 0);
  {
    StopLater stop(s, 300);
    const auto t0 = std::chrono::steady_clock::now();
    s.SendString("b");  // would wait about four seconds
    const long Elapsed = ElapsedMs(t0);
    ASSERT_EQ(Waits.size(), 1u);
    // The event reports the wait as planned, close to four seconds, while the elapsed time shows
    // the real one, ended by the stop after about 300 ms.
    EXPECT_GT(Waits[0], 3000);
    EXPECT_LT(Elapsed, 3000);
    EXPECT_EQ(s.LastError(), 0);  // the rest of that send went out unpaced
  }
  // Unlike a CanRead wait, a bandwidth wait leaves the flag set; the next send finds it, fails and
  // clears it.
  EXPECT_TRUE(s.StopFlag());
  s.SendString("c");
  EXPECT_EQ(s.LastError(), WSAECONNABORTED);
  EXPECT_FALSE(s.StopFlag());
  s.CloseSocket();
  ASSERT_TRUE(peer.WaitForClosed(0, kWait));
  // "b" was sent in spite of the stop, whereas "c" was refused before it reached the connection.
  EXPECT_EQ(peer.Received(0), std::string(4000, 'a') + "b");
}

TEST(StopFlagTest, StopFromAnotherThreadEndsACanReadWait) {
  ScriptedPeer peer({{Sleep(10000), Close()}});
  TTCPBlockSocket s;
  s.Connect(peer.Host(), std::to_string(peer.Port()));
  ASSERT_EQ(s.LastError(), 0);
  // The wait is split into passes of this length, so the flag is noticed soon after the other
  // thread sets it.
  s.SetHeartbeatRate(50);
  {
    StopLater stop(s, 300);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(s.CanRead(20000));
    // The limit lies far below the 20 seconds asked for, so only the stop can explain the early
    // return.
    EXPECT_LT(ElapsedMs(t0), 5000);
    EXPECT_EQ(s.LastError(), 0);
  }
  // The wait consumed the stop; the connection is still usable.
  EXPECT_FALSE(s.StopFlag());
  s.SendString("after");
  EXPECT_EQ(s.LastError(), 0);
  // A receive stopped in its wait reports the time-out.
  {
    StopLater stop(s, 300);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(s.RecvPacket(20000), "");
    EXPECT_LT(ElapsedMs(t0), 5000);
    EXPECT_EQ(s.LastError(), WSAETIMEDOUT);
  }
}

}  // namespace
