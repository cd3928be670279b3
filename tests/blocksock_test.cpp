// The blocking socket: error texts and raising, connect/bind/listen/accept,
// the line reader over split packets, exact-length reads, time-outs and
// the TLS slot without a TLS library.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pxnet/blocksock.h"
#include "pxnet/osutil.h"
#include "peer_client.h"
#include "programs.h"
#include "scripted_peer.h"

using namespace pxnet;
using namespace pxtest::step;
using pxtest::ConnectTo;
using pxtest::PeerScript;
using pxtest::ScriptedPeer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(ErrorTexts, TableAndFallback) {
  // Code 0 maps to an empty text, and a number missing from the table, negative ones included,
  // falls back to a generic text that carries the number, so 12345 gives "Other Winsock error
  // (12345)".
  const std::vector<std::pair<int, std::string>> Cases = {
      {0, ""},
      {10054, "Connection reset by peer"},
      {10060, "Connection timed out"},
      {10091, "Network subsystem is unusable"},
      {11001, "Host not found"},
      {11004, "Valid name, no data record of requested type"},
      {12345, "Other Winsock error (12345)"},
      {-1, "Other Winsock error (-1)"},
  };
  for (const auto& [Code, Text] : Cases) EXPECT_EQ(GetErrorDesc(Code), Text) << Code;
}

TEST(ErrorRaising, RefusedConnectRaisesWithCodeAndText) {
  pxtest::RefusingPort Refusing;
  TTCPBlockSocket Sock;
  // With raising on, a failed call throws ESocketError instead of just setting LastError. The FAIL
  // after Connect catches a call that returns normally, which the checks in the handler would
  // otherwise miss.
  Sock.SetRaiseExcept(true);
  try {
    Sock.Connect(cLocalhost, std::to_string(Refusing.Port()));
    FAIL() << "no exception";
  } catch (const ESocketError& E) {
    EXPECT_EQ(E.ErrorCode(), 10061);
    EXPECT_EQ(E.ErrorMessage(), "Connection refused");
    EXPECT_STREQ(E.what(), "pxnet TCP/IP Socket error 10061: Connection refused");
  }
  // Throwing does not reset the error state: the code stays readable on the socket after the
  // exception has been caught.
  EXPECT_EQ(Sock.LastError(), 10061);
}

TEST(ErrorRaising, ReceiveTimeoutRaises10060) {
  // The peer stays silent for 2000 ms, far longer than the 100 ms read, so the time-out is what
  // ends the read and not a closed connection, which would give 10054.
  ScriptedPeer Peer({{Sleep(2000)}});
  auto Sock = ConnectTo(Peer);
  Sock->SetRaiseExcept(true);
  try {
    Sock->RecvString(100);
    FAIL() << "no exception";
  } catch (const ESocketError& E) {
    EXPECT_EQ(E.ErrorCode(), 10060);
  }
}

TEST(Connecting, StatusEventsAndAddressesOfALiteralConnect) {
  ScriptedPeer Peer({{Close()}});
  std::vector<std::pair<THookSocketReason, std::string>> Events;
  TTCPBlockSocket Sock;
  // The hook has to be in place before Connect, because the resolving events are fired from inside
  // that call.
  Sock.SetOnStatus([&](TBlockSocket*, THookSocketReason R, const std::string& V) {
    Events.emplace_back(R, V);
  });
  const std::string Port = std::to_string(Peer.Port());
  Sock.Connect(cLocalhost, Port);
  ASSERT_EQ(Sock.LastError(), 0);
  // ElementsAre checks order and count, so an extra or missing event fails the test. A literal
  // address still goes through the resolving pair. HR_SocketCreate carries the address family,
  // while the other three carry host and port.
  EXPECT_THAT(Events, ElementsAre(std::make_pair(HR_ResolvingBegin, "127.0.0.1:" + Port),
                                  std::make_pair(HR_ResolvingEnd, "127.0.0.1:" + Port),
                                  std::make_pair(HR_SocketCreate, std::string("IPv4")),
                                  std::make_pair(HR_Connect, "127.0.0.1:" + Port)));
  EXPECT_EQ(Sock.GetRemoteSinIP(), "127.0.0.1");
  EXPECT_EQ(Sock.GetRemoteSinPort(), Peer.Port());
  EXPECT_FALSE(Sock.IP6Used());
}

TEST(Connecting, UnresolvablePortCreatesNoSocketButReportsConnect) {
  bool SawConnect = false;
  TTCPBlockSocket Sock;
  Sock.SetOnStatus([&](TBlockSocket*, THookSocketReason R, const std::string&) {
    if (R == HR_Connect) SawConnect = true;
  });
  Sock.Connect(cLocalhost, "no-such-service-name");
  EXPECT_NE(Sock.LastError(), 0);
  // The service name fails to resolve before a socket is made, yet HR_Connect is still reported. A
  // hook therefore cannot take HR_Connect as a sign of success and has to look at LastError.
  EXPECT_EQ(Sock.Socket(), INVALID_SOCKET);
  EXPECT_TRUE(SawConnect);
}

TEST(Connecting, FamilyIP6TurnsTheIPv4LoopbackIntoIPv6) {
  ScriptedPeer::Options Opts;
  Opts.IPv6 = true;
  ScriptedPeer Peer({{Close()}}, Opts);
  TTCPBlockSocket Sock;
  Sock.SetFamily(SF_IP6);
  Sock.Connect(cLocalhost, std::to_string(Peer.Port()));
  ASSERT_EQ(Sock.LastError(), 0) << Sock.LastErrorDesc();
  EXPECT_TRUE(Sock.IP6Used());
  EXPECT_EQ(Sock.GetRemoteSinIP(), "::1");
}

TEST(Closing, FreshObjectReportsOneCloseAndKeepsTheError) {
  int Closes = 0;
  TTCPBlockSocket Sock;
  Sock.SetOnStatus([&](TBlockSocket*, THookSocketReason R, const std::string&) {
    if (R == HR_SocketClose) ++Closes;
  });
  // There is no socket yet, so both buffer sizes are queued as delayed options instead of being
  // set at once.
  Sock.SetSizeRecvBuffer(65536);
  Sock.SetSizeSendBuffer(65536);
  EXPECT_EQ(Sock.DelayedOptionCount(), 2);
  // Closing an object that has no socket still fires HR_SocketClose once, and it also empties the
  // option queue.
  Sock.CloseSocket();
  EXPECT_EQ(Closes, 1);
  EXPECT_EQ(Sock.DelayedOptionCount(), 0);  // dropped unapplied
  EXPECT_EQ(Sock.Socket(), INVALID_SOCKET);
}

TEST(Binding, WildcardOnFreshObjectIsANoOp) {
  int Events = 0;
  TTCPBlockSocket Sock;
  Sock.SetOnStatus([&](TBlockSocket*, THookSocketReason, const std::string&) { ++Events; });
  // Any address with port 0 asks for nothing specific, so Bind returns without creating a socket
  // or firing an event. The later Bind to the loopback address names an interface, so it does
  // create the socket, and the system picks the port.
  Sock.Bind(cAnyHost, "0");
  EXPECT_EQ(Sock.Socket(), INVALID_SOCKET);
  EXPECT_EQ(Events, 0);
  Sock.Bind(cLocalhost, "0");
  EXPECT_NE(Sock.Socket(), INVALID_SOCKET);
  EXPECT_GT(Sock.GetLocalSinPort(), 0);
}

TEST(Listening, AcceptedConnectionCarriesLinesBothWays) {
  TTCPBlockSocket Server;
  // Port 0 lets the system choose a free port, so the test cannot collide with one already in use.
  // GetLocalSinPort tells the client which one it was.
  Server.Bind(cLocalhost, "0");
  Server.Listen();
  ASSERT_EQ(Server.LastError(), 0);
  TTCPBlockSocket Client;
  // This works in a single thread because the system completes the connection into the listen
  // queue before Accept is called.
  Client.Connect(cLocalhost, std::to_string(Server.GetLocalSinPort()));
  ASSERT_EQ(Client.LastError(), 0);
  // On a listening socket, readable means that a connection is waiting. Checking it first keeps
  // Accept from blocking for good if the client did not get through.
  ASSERT_TRUE(Server.CanRead(5000));
  TTCPBlockSocket Accepted;
  // Accept returns a bare handle. A second object takes it over, while Server goes on listening
  // with its own.
  Accepted.SetSocket(Server.Accept());
  ASSERT_EQ(Server.LastError(), 0);
  // The remote port of the accepted end must equal the client's local port, which proves that both
  // objects sit on the same connection.
  EXPECT_EQ(Accepted.GetRemoteSinPort(), Client.GetLocalSinPort());
  Client.SendString("hello\r\n");
  EXPECT_EQ(Accepted.RecvString(5000), "hello");
  Accepted.SendString("back\r\n");
  EXPECT_EQ(Client.RecvString(5000), "back");
}

TEST(Listening, AcceptOnASocketThatDoesNotListenReportsTheFailure) {
  TTCPBlockSocket Sock;
  // The socket is bound but Listen is not called, so Accept has to return INVALID_SOCKET and leave
  // an error behind.
  Sock.Bind(cLocalhost, "0");
  EXPECT_EQ(Sock.Accept(), INVALID_SOCKET);
  EXPECT_NE(Sock.LastError(), 0);
}

// One row of the table: Pieces go out as separate sends, and Lines are the reads that must
// succeed. After them comes one more read, which has to fail with FinalError.
struct LineCase {
  const char* Name;
  std::vector<std::string> Pieces;
  // When false, CR LF is the line end and a lone LF stays in the text. When true, CR, LF, CR LF
  // and LF CR each end one line.
  bool ConvertLineEnd;
  std::vector<std::string> Lines;
  int FinalError;           // LastError of the read after the lines
  std::string LeftInBuffer;  // line buffer after that read
};

class LineReader : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineReader, ReadsTheLinesAcrossPackets) {
  const LineCase& C = GetParam();
  // The pause between pieces keeps them from merging into one packet, which is what makes the
  // reader resume in the middle of a line end.
  ScriptedPeer Peer({{SendPieces(C.Pieces, 60), Close()}});
  auto Sock = ConnectTo(Peer);
  Sock->SetConvertLineEnd(C.ConvertLineEnd);
  for (const auto& Line : C.Lines) {
    EXPECT_EQ(Sock->RecvString(3000), Line);
    EXPECT_EQ(Sock->LastError(), 0);
  }
  // The extra read runs into the close. It returns an empty string even when part of a line has
  // arrived; that part stays in LineBuffer, as "partial" does in UnterminatedLastLine.
  EXPECT_EQ(Sock->RecvString(3000), "");
  EXPECT_EQ(Sock->LastError(), C.FinalError);
  EXPECT_EQ(Sock->LineBuffer(), C.LeftInBuffer);
}

// In CrLfSplitAcrossPackets the CR already ends "one", so the LF that opens the next packet must
// be swallowed as its second half, or an empty line would appear before "two". The long case joins
// five lines with CR LF, LF, CR, LF CR and LF, so each style also gets tested at varying distances
// from the start of the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, LineReader,
    ::testing::Values(
        LineCase{"TwoLinesInOnePacket", {"one\r\ntwo\r\n"}, false, {"one", "two"}, 10054, ""},
        LineCase{"CrLfSplitAcrossPackets", {"one\r", "\ntwo\r\n"}, true, {"one", "two"}, 10054,
                 ""},
        LineCase{"LoneLfLines", {"one\ntwo\n"}, true, {"one", "two"}, 10054, ""},
        LineCase{"LfCrPair", {"one\n\rtwo\r\n"}, true, {"one", "two"}, 10054, ""},
        LineCase{"EmptyLine", {"\r\nx\r\n"}, false, {"", "x"}, 10054, ""},
        LineCase{"UnterminatedLastLine", {"one\r\npartial"}, false, {"one"}, 10054, "partial"},
        LineCase{"WithoutConversionLfIsNoLineEnd", {"a\nb\r\n"}, false, {"a\nb"}, 10054, ""},
        LineCase{"LongLinesEndWhereverTheyEnd",
                 {std::string(300, 'a') + "\r\n" + std::string(255, 'b') + "\n" +
                  std::string(256, 'c') + "\rd\n\r" + std::string(600, 'e') + "\n"},
                 true,
                 {std::string(300, 'a'), std::string(255, 'b'), std::string(256, 'c'), "d",
                  std::string(600, 'e')},
                 10054,
                 ""}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(LineReaderLimits, MaxLineLengthCountsEverythingGathered) {
  // The peer sends 25 bytes in one go: 5 for "abc" with its line end and 20 more that have no
  // terminator.
  ScriptedPeer Peer({{Send("abc\r\n" + std::string(20, 'x')), Sleep(500), Close()}});
  auto Sock = ConnectTo(Peer);
  Sock->SetMaxLineLength(10);
  ASSERT_TRUE(Sock->CanRead(3000));
  // CanRead returns at the first byte, so this pause gives all 25 bytes time to arrive. If the
  // reader saw just the first few, it would stay under the limit and no error would follow.
  pxnet::Sleep(100);
  // The limit is 10 and the line has 3 characters, but all 25 gathered bytes count, so the call
  // reports 10055. The line is still returned and removed, and the 20 bytes behind it stay
  // buffered.
  EXPECT_EQ(Sock->RecvTerminated(3000, "\r\n"), "abc");
  EXPECT_EQ(Sock->LastError(), 10055);
  EXPECT_EQ(Sock->LineBuffer(), std::string(20, 'x'));
}

TEST(LineReaderLimits, EmptyTerminatorReturnsAtOnce) {
  ScriptedPeer Peer({{Sleep(1000)}});
  auto Sock = ConnectTo(Peer);
  // The peer sends nothing, so a call that waited for data would end in an error. LastError 0
  // shows that an empty terminator returns before any wait.
  EXPECT_EQ(Sock->RecvTerminated(5000, ""), "");
  EXPECT_EQ(Sock->LastError(), 0);
}

TEST(ExactReads, BufferedBytesComeFirstAndTheRestStaysBuffered) {
  // The first piece holds a line plus four bytes that belong to the next read. The pause keeps the
  // digits out of the buffer until that read asks for them.
  ScriptedPeer Peer({{SendPieces({"L\r\nabcd", "0123456789"}, 150), Close()}});
  auto Sock = ConnectTo(Peer);
  ASSERT_EQ(Sock->RecvString(3000), "L");
  ASSERT_EQ(Sock->LineBuffer(), "abcd");
  // Ten bytes are made up of "abcd" from the line buffer and six digits from the socket. The four
  // digits left over go back to the line buffer, so mixing line reads and exact reads loses
  // nothing.
  EXPECT_EQ(Sock->RecvBufferStr(10, 3000), "abcd012345");
  EXPECT_EQ(Sock->LineBuffer(), "6789");
}

TEST(ExactReads, StreamKeepsWhatArrivedBeforeTheClose) {
  ScriptedPeer Peer({{Send("H\r\n" + std::string(300000, 'b')), Close()}});
  auto Sock = ConnectTo(Peer);
  ASSERT_EQ(Sock->RecvString(3000), "H");
  TMemoryStream Stream;
  // The read asks for 400000 bytes but the peer closes after 300000. The call fails with 10054,
  // and the stream still holds every byte that came before the close.
  Sock->RecvStreamSize(Stream, 3000, 400000);
  EXPECT_EQ(Sock->LastError(), 10054);
  EXPECT_EQ(Stream.Size(), 300000);
  EXPECT_EQ(Stream.DataString(), std::string(300000, 'b'));
}

TEST(ExactReads, ObservedStreamReadGivesTheSameBytes) {
  std::string Body;
  // The repeating alphabet makes a lost, doubled or swapped block visible in the comparison, which
  // a body of one repeated letter would not.
  for (int i = 0; i < 200000; ++i) Body += static_cast<char>('a' + i % 26);
  ScriptedPeer Peer({{SendPieces({"H\r\n" + Body.substr(0, 1000), Body.substr(1000)}, 50),
                      Close()}});
  // Declared before Sock, so it outlives the hook that writes to it through a reference.
  long long Counted = 0;
  auto Sock = ConnectTo(Peer);
  Sock->SetOnStatus([&](TBlockSocket*, THookSocketReason R, const std::string& V) {
    if (R == HR_ReadCount) Counted += std::stoll(V);
  });
  ASSERT_EQ(Sock->RecvString(3000), "H");
  TMemoryStream Stream;
  Sock->RecvStreamSize(Stream, 3000, static_cast<int64_t>(Body.size()));
  EXPECT_EQ(Sock->LastError(), 0);
  EXPECT_EQ(Stream.DataString(), Body);
  // HR_ReadCount gives the bytes of each read, and the hook was set before the first one. The sum
  // is therefore the 200000 body bytes plus 3 for "H" and its line end: nothing is counted twice
  // when buffered bytes are handed on.
  EXPECT_EQ(Counted, static_cast<long long>(Body.size()) + 3);
}

TEST(Waiting, ReceiveTimesOutWith10060AndKeepsTheConnection) {
  // The peer waits 400 ms, so the 100 ms read must time out. The later read on the same socket
  // gets the line, so a time-out neither closes the connection nor spoils what arrives afterwards.
  ScriptedPeer Peer({{Sleep(400), Send("late\r\n"), Sleep(1000)}});
  auto Sock = ConnectTo(Peer);
  EXPECT_EQ(Sock->RecvString(100), "");
  EXPECT_EQ(Sock->LastError(), 10060);
  EXPECT_EQ(Sock->RecvString(3000), "late");
}

TEST(Waiting, DescriptorsAbove1023Work) {
  rlimit Limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Limit), 0);
  // Above 1023, the highest descriptor that select can handle with its usual fixed-size set.
  const int High = 1500;
  // The soft limit is one more than the highest descriptor allowed, so it must be greater than
  // 1500 and not merely equal. Raising it up to the hard limit needs no privilege; if the hard
  // limit is too low, the test is skipped.
  if (Limit.rlim_cur <= static_cast<rlim_t>(High)) {
    rlimit Raised = Limit;
    Raised.rlim_cur = std::min<rlim_t>(Limit.rlim_max, 4096);
    if (Raised.rlim_cur <= static_cast<rlim_t>(High) || setrlimit(RLIMIT_NOFILE, &Raised) != 0)
      GTEST_SKIP() << "cannot raise the descriptor limit above " << High;
  }
  // The 200 ms delay forces the reader to really wait on the high descriptor instead of finding
  // data there at once.
  ScriptedPeer Peer({{Sleep(200), Send("high\r\n"), Close()}});
  auto Sock = ConnectTo(Peer);
  // dup2 makes 1500 a second descriptor for the same connection, so HighSock reads what the peer
  // sends to Sock.
  ASSERT_EQ(dup2(static_cast<int>(Sock->Socket()), High), High);
  TTCPBlockSocket HighSock;
  HighSock.SetSocket(static_cast<TSocket>(High));
  EXPECT_EQ(HighSock.RecvString(3000), "high");
  EXPECT_EQ(HighSock.LastError(), 0);
}

TEST(Sending, StopFlagStopsTheNextSend) {
  ScriptedPeer Peer({{Sleep(500)}});
  auto Sock = ConnectTo(Peer);
  // The flag makes the next send fail with 10053 before a byte goes out. It is cleared by that
  // send, so one request stops one operation.
  Sock->SetStopFlag(true);
  Sock->SendString("nothing");
  EXPECT_EQ(Sock->LastError(), 10053);
  EXPECT_FALSE(Sock->StopFlag());
  Sock->CloseSocket();
  // Once the peer has seen the close, nothing more can arrive, so the empty Received that follows
  // is final and not just early.
  EXPECT_TRUE(Peer.WaitForClosed(0, 3000));
  EXPECT_EQ(Peer.Received(0), "");
}

TEST(Sending, LargeSendGoesOutInChunks) {
  ScriptedPeer Peer({{RecvBytes(200000), Close()}});
  std::vector<std::string> Counts;
  auto Sock = ConnectTo(Peer);
  Sock->SetOnStatus([&](TBlockSocket*, THookSocketReason R, const std::string& V) {
    if (R == HR_WriteCount) Counts.push_back(V);
  });
  Sock->SendString(std::string(200000, 's'));
  EXPECT_EQ(Sock->LastError(), 0);
  // Each chunk is at most 65536 bytes and reports its own HR_WriteCount: 3 * 65536 = 196608, which
  // leaves 3392 of the 200000.
  EXPECT_THAT(Counts, ElementsAre("65536", "65536", "65536", "3392"));
  EXPECT_TRUE(Peer.WaitForReceived(0, 200000, 5000));
}

TEST(Sending, PeerThatClosedGivesAnErrorNotASignal) {
  ScriptedPeer Peer({{Reset()}});
  auto Sock = ConnectTo(Peer);
  ASSERT_TRUE(Peer.WaitForClosed(0, 3000));
  // The first sends after a reset may still be taken by the system, so the loop repeats until an
  // error shows. Without protection against SIGPIPE, such a write would end the whole test
  // program.
  for (int i = 0; i < 50 && Sock->LastError() == 0; ++i) Sock->SendString(std::string(65536, 'x'));
  EXPECT_NE(Sock->LastError(), 0);
}

TEST(TlsSlot, WithoutATlsLibraryTheHandshakeFailsAndThePlainLinkStays) {
  ScriptedPeer Peer({{RecvUntil("ping\r\n"), Send("pong\r\n"), Close()}});
  TTCPBlockSocket Sock(SSLNoneClass());
  EXPECT_EQ(Sock.SSL()->LibName(), "ssl_none");
  EXPECT_EQ(Sock.SSL()->LibVersion(), "Without SSL support");
  EXPECT_EQ(Sock.SSL()->CertComplianceLevel(), -1);
  // With no hook set, DoVerifyCert accepts.
  EXPECT_TRUE(Sock.SSL()->DoVerifyCert());
  Sock.Connect(Peer.Host(), std::to_string(Peer.Port()));
  ASSERT_EQ(Sock.LastError(), 0);
  // The handshake fails with 10091, but the text comes from the TLS slot and not from the error
  // table, which has "Network subsystem is unusable" for that number. The socket stays open, so
  // the plain exchange below still works.
  Sock.SSLDoConnect();
  EXPECT_EQ(Sock.LastError(), 10091);
  EXPECT_EQ(Sock.LastErrorDesc(), "SSL/TLS support is not compiled!");
  Sock.SendString("ping\r\n");
  EXPECT_EQ(Sock.RecvString(3000), "pong");
}

TEST(TlsSlot, AssignCopiesSettingsButNotTheHook) {
  TTCPBlockSocket A(SSLNoneClass()), B(SSLNoneClass());
  A.SSL()->SetCertCAFile("/ca.pem");
  A.SSL()->SetVerifyCert(true);
  A.SSL()->SetSNIHost("example.com");
  A.SSL()->SetSSHChannelType("x");
  // B gets its hook before Assign. The refusal at the end shows that Assign left this hook alone,
  // although A has none. SSHChannelType is not taken over either.
  B.SSL()->SetOnVerifyCert([](TCustomSSL*) { return false; });
  B.SSL()->Assign(*A.SSL());
  EXPECT_EQ(B.SSL()->CertCAFile(), "/ca.pem");
  EXPECT_TRUE(B.SSL()->VerifyCert());
  EXPECT_EQ(B.SSL()->SNIHost(), "example.com");
  EXPECT_EQ(B.SSL()->SSHChannelType(), "");
  EXPECT_FALSE(B.SSL()->DoVerifyCert());
}

// Each setting gets a value of its own, so a setter or a getter that
// reaches the wrong setting shows as well as one that Assign leaves out.
TEST(TlsSlot, AssignTakesOverEverySetting) {
  // A setter and its getter as member pointers, so one loop can fill and check all the text
  // settings. A new text setting needs a row in the table below to be covered.
  struct TTextSetting {
    void (TCustomSSL::*Set)(const std::string&);
    const std::string& (TCustomSSL::*Get)() const;
  };
  const std::vector<TTextSetting> Texts = {
      {&TCustomSSL::SetKeyPassword, &TCustomSSL::KeyPassword},
      {&TCustomSSL::SetUsername, &TCustomSSL::Username},
      {&TCustomSSL::SetPassword, &TCustomSSL::Password},
      {&TCustomSSL::SetCiphers, &TCustomSSL::Ciphers},
      {&TCustomSSL::SetCertificateFile, &TCustomSSL::CertificateFile},
      {&TCustomSSL::SetPrivateKeyFile, &TCustomSSL::PrivateKeyFile},
      {&TCustomSSL::SetCertificate, &TCustomSSL::Certificate},
      {&TCustomSSL::SetPrivateKey, &TCustomSSL::PrivateKey},
      {&TCustomSSL::SetPFX, &TCustomSSL::PFX},
      {&TCustomSSL::SetPFXfile, &TCustomSSL::PFXfile},
      {&TCustomSSL::SetTrustCertificateFile, &TCustomSSL::TrustCertificateFile},
      {&TCustomSSL::SetTrustCertificate, &TCustomSSL::TrustCertificate},
      {&TCustomSSL::SetCertCA, &TCustomSSL::CertCA},
      {&TCustomSSL::SetCertCAFile, &TCustomSSL::CertCAFile},
      {&TCustomSSL::SetSNIHost, &TCustomSSL::SNIHost},
  };
  // The settings can be used without an owning socket, hence the null pointers.
  TSSLNone From(nullptr), To(nullptr);
  for (size_t I = 0; I < Texts.size(); ++I) (From.*Texts[I].Set)("setting " + std::to_string(I));
  From.SetSSLType(LT_TLSv1_1);
  From.SetVerifyCert(true);
  From.SetCertComplianceLevel(3);
  From.SetTimeout(1234);
  // Minimum and maximum differ, so swapping the two in Assign would be noticed.
  From.SetMinTLSVersion(TV_TLSv1_2);
  From.SetMaxTLSVersion(TV_TLSv1_3);
  From.SetPinnedPublicKeys({"pin one", "pin two"});
  To.Assign(From);
  for (size_t I = 0; I < Texts.size(); ++I)
    EXPECT_EQ((To.*Texts[I].Get)(), "setting " + std::to_string(I)) << "text setting " << I;
  EXPECT_EQ(To.SSLType(), LT_TLSv1_1);
  EXPECT_TRUE(To.VerifyCert());
  EXPECT_EQ(To.CertComplianceLevel(), 3);
  EXPECT_EQ(To.Timeout(), 1234);
  EXPECT_EQ(To.MinTLSVersion(), TV_TLSv1_2);
  EXPECT_EQ(To.MaxTLSVersion(), TV_TLSv1_3);
  EXPECT_EQ(To.PinnedPublicKeys(), (std::vector<std::string>{"pin one", "pin two"}));
}
