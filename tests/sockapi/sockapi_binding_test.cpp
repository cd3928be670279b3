// The socket API binding driven directly: loading and reference counting,
// the supplement library for the address-info calls, the classic lookups,
// the address-record wrappers, descriptor sets and select, and the error
// numbering that WSAGetLastError reports.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binding_guards.h"
#include "pxnet/sockapi.h"
#include "sockapi_binding.h"

namespace {

using pxnet::TSocket;
using pxnet::TVarSin;
using pxtest::ScopedBinding;
using pxtest::Sock;

const std::string kStub = PXNET_SOCKLIB_STUB;  // no address-info calls
const std::string kLibc = "libc.so.6";
const std::string kMissing = "libpxnet-no-such-socket-library.so.0";

// RTLD_NOLOAD makes dlopen hand out a handle only for a library already in the process, so the
// probe loads nothing itself. A successful probe still takes a reference, and without the dlclose
// the library would stay mapped and later checks for unloading would fail.
bool IsLoaded(const std::string& Path) {
  void* Handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (Handle != nullptr) ::dlclose(Handle);
  return Handle != nullptr;
}

// A library-name setting changed for the life of the object.
class ScopedSetting {
 public:
  // FSaved copies the old text in the initializer list, before the body overwrites the setting.
  // The object keeps a reference to the setting, so the string must outlive it.
  ScopedSetting(std::string& Setting, const std::string& Value) : FSetting(Setting), FSaved(Setting) {
    Setting = Value;
  }
  ~ScopedSetting() { FSetting = FSaved; }
  // A copy would write the saved text back when it died, while the first object still needs the
  // changed setting.
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string& FSetting;
  std::string FSaved;
};

// Clears the whole record first, as it is larger than the IPv4 part, then sets port and address in
// network byte order. Port 0 makes a later bind pick a free port.
TVarSin LoopbackV4(uint16_t Port) {
  TVarSin Sin;
  std::memset(&Sin, 0, sizeof(Sin));
  Sin.v4.sin_family = AF_INET;
  Sin.v4.sin_port = ::htons(Port);
  Sin.v4.sin_addr = ::htonl(INADDR_LOOPBACK);
  return Sin;
}

// Formats through the C library's inet_ntop instead of GetSinIP, which gives the tests a second
// route to compare GetSinIP with. A family inet_ntop does not know yields an empty text.
std::string AddressText(const TVarSin& Sin) {
  char Text[INET6_ADDRSTRLEN] = {};
  const void* Addr = Sin.family() == AF_INET6 ? static_cast<const void*>(&Sin.v6.sin6_addr)
                                              : static_cast<const void*>(&Sin.v4.sin_addr);
  return ::inet_ntop(Sin.family(), Addr, Text, sizeof(Text)) != nullptr ? Text : "";
}

// Binds to port 0 and reads the port the system chose back through GetSockName, so tests need no
// fixed port. The ASSERT macros only leave this function, which is why callers wrap it in
// ASSERT_NO_FATAL_FAILURE; they also require the void return, hence the output parameters.
void MakeListener(Sock& Listener, uint16_t& Port) {
  Listener.Reset(pxnet::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_NE(Listener.Get(), pxnet::INVALID_SOCKET);
  ASSERT_EQ(pxnet::Bind(Listener.Get(), LoopbackV4(0)), 0);
  ASSERT_EQ(pxnet::listen(Listener.Get(), 4), 0);
  TVarSin Local;
  ASSERT_EQ(pxnet::GetSockName(Listener.Get(), Local), 0);
  Port = ::ntohs(Local.v4.sin_port);
}

// A connected loopback TCP pair.
void MakePair(Sock& Client, Sock& Server) {
  Sock Listener;
  uint16_t Port = 0;
  ASSERT_NO_FATAL_FAILURE(MakeListener(Listener, Port));
  Client.Reset(pxnet::socket(AF_INET, SOCK_STREAM, 0));
  // The system completes the connection into the listen queue, so one thread can connect first and
  // accept afterwards without blocking.
  ASSERT_EQ(pxnet::Connect(Client.Get(), LoopbackV4(Port)), 0);
  TVarSin Peer;
  Server.Reset(pxnet::Accept(Listener.Get(), Peer));
  ASSERT_NE(Server.Get(), pxnet::INVALID_SOCKET);
}

// Creates the pair with the C library directly, so only the calls made on it afterwards go through
// the binding.
void MakeUnixPair(Sock& A, Sock& B) {
  int Fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, Fds), 0);
  A.Reset(static_cast<TSocket>(Fds[0]));
  B.Reset(static_cast<TSocket>(Fds[1]));
}

// Every test leaves the binding unloaded.
class BindingTest : public ::testing::Test {
 protected:
  // The count is shared by the whole process. A reference left over from an earlier test would
  // turn the next load into a mere count, and that test would run against the wrong library. A
  // failed assertion here skips the test body.
  void SetUp() override { ASSERT_EQ(pxnet::SockApiCount, 0); }
  void TearDown() override { EXPECT_EQ(pxnet::SockApiCount, 0); }
};

// ---------------------------------------------------------------------------
// Loading and reference counting

TEST_F(BindingTest, MissingLibraryIsNotLoadedNorCounted) {
  EXPECT_FALSE(pxnet::InitSocketInterface(kMissing));
  // A failed load leaves no reference to give back, so there is no matching DestroySocketInterface
  // call.
  EXPECT_EQ(pxnet::SockApiCount, 0);
  EXPECT_EQ(pxnet::LibHandle, nullptr);
}

TEST_F(BindingTest, EmptyNameLoadsTheConfiguredLibrary) {
  // The stub is used as the configured name because nothing else keeps it in the process. The C
  // library is always loaded, so IsLoaded could not show that the binding had loaded it.
  ScopedSetting Name(pxnet::DLLStackName, kStub);
  ASSERT_FALSE(IsLoaded(kStub));
  {
    // The inner block ends the binding before the last check, which expects the library to be
    // gone.
    ScopedBinding Binding("");
    ASSERT_TRUE(Binding.Loaded());
    EXPECT_TRUE(IsLoaded(kStub));
  }
  EXPECT_FALSE(IsLoaded(kStub));
}

TEST_F(BindingTest, LibraryStaysLoadedUntilTheLastReferenceIsDropped) {
  ASSERT_TRUE(pxnet::InitSocketInterface(kStub));
  ASSERT_TRUE(pxnet::InitSocketInterface(kStub));
  EXPECT_EQ(pxnet::SockApiCount, 2);

  EXPECT_TRUE(pxnet::DestroySocketInterface());
  EXPECT_EQ(pxnet::SockApiCount, 1);
  EXPECT_NE(pxnet::LibHandle, nullptr);
  EXPECT_TRUE(IsLoaded(kStub));

  EXPECT_TRUE(pxnet::DestroySocketInterface());
  EXPECT_EQ(pxnet::SockApiCount, 0);
  EXPECT_EQ(pxnet::LibHandle, nullptr);
  EXPECT_FALSE(IsLoaded(kStub));

  // A surplus release still returns true and leaves the count at 0 instead of taking it to -1,
  // which would upset the next load.
  EXPECT_TRUE(pxnet::DestroySocketInterface());
  EXPECT_EQ(pxnet::SockApiCount, 0);
}

TEST_F(BindingTest, LaterLoadWithAnotherNameOnlyCounts) {
  struct Case {
    std::string First, Second;
    bool NewApi;
  };
  // Both orders are tried, and the expected address-info support follows the first name each time:
  // stub first gives false even though the C library is named second, and C library first gives
  // true.
  for (const Case& C : {Case{kStub, kLibc, false}, Case{kLibc, kStub, true}}) {
    SCOPED_TRACE(C.First + " then " + C.Second);
    // The setting must be in place before the first binding is made, because the supplement is
    // looked for during that load.
    ScopedSetting NoSupplement(pxnet::DLLWship6, "");
    ScopedBinding First(C.First);
    ASSERT_TRUE(First.Loaded());
    // Kept to show that the second load leaves the handle of the first library in place.
    void* const Handle = pxnet::LibHandle;
    ScopedBinding Second(C.Second);
    ASSERT_TRUE(Second.Loaded());
    EXPECT_EQ(pxnet::SockApiCount, 2);
    EXPECT_EQ(pxnet::LibHandle, Handle);
    for (int Family : {AF_UNSPEC, AF_INET, AF_INET6}) EXPECT_EQ(pxnet::IsNewApi(Family), C.NewApi);
    // Only the stub can be checked this way. In the other order the second name is the C library,
    // which is in the process anyway.
    if (C.Second == kStub) EXPECT_FALSE(IsLoaded(kStub));
  }
}

// ---------------------------------------------------------------------------
// A library without the address-info calls: the classic lookups

class StubWithoutAddressInfo : public BindingTest {
 protected:
  // The base check must run before the load, since it expects a count of 0.
  void SetUp() override {
    BindingTest::SetUp();
    Binding = std::make_unique<ScopedBinding>(kStub);
    ASSERT_TRUE(Binding->Loaded());
  }
  void TearDown() override {
    // The binding is held by pointer so that it can be released here. As a plain member it would
    // live until the fixture is destroyed, after TearDown, and the base check would still see a
    // count of 1.
    Binding.reset();
    BindingTest::TearDown();
  }
  // Initialized when the fixture is constructed, before SetUp loads the stub, and restored only
  // after TearDown has released it.
  ScopedSetting NoSupplement{pxnet::DLLWship6, ""};
  std::unique_ptr<ScopedBinding> Binding;
};

TEST_F(StubWithoutAddressInfo, AddressInfoIsUnavailableForEveryFamily) {
  EXPECT_FALSE(pxnet::SockEnhancedApi);
  EXPECT_FALSE(pxnet::SockWship6Api);
  EXPECT_EQ(pxnet::LibWship6Handle, nullptr);
  for (int Family : {AF_UNSPEC, AF_INET, AF_INET6}) EXPECT_FALSE(pxnet::IsNewApi(Family));
  // The pointers themselves are null, so IsNewApi has to be asked before any of these calls is
  // made.
  EXPECT_EQ(pxnet::getaddrinfo, nullptr);
  EXPECT_EQ(pxnet::freeaddrinfo, nullptr);
  EXPECT_EQ(pxnet::getnameinfo, nullptr);
  // The rest is bound from the stub, and the binding's own calls exist.
  EXPECT_NE(pxnet::socket, nullptr);
  EXPECT_NE(pxnet::select, nullptr);
  EXPECT_NE(pxnet::closesocket, nullptr);
  EXPECT_NE(pxnet::gethostbyname, nullptr);
  pxnet::TWSAData Data;
  ASSERT_NE(pxnet::WSAStartup, nullptr);
  EXPECT_EQ(pxnet::WSAStartup(pxnet::WinsockLevel, &Data), 0);
  EXPECT_EQ(Data.wVersion, pxnet::WinsockLevel);
}

TEST_F(StubWithoutAddressInfo, SetVarSinFillsIPv4RecordsWithClassicLookups) {
  struct Case {
    const char* Host;
    const char* Port;
    int Family;
    const char* Address;
    int PortNumber;
    int Result;
  };
  const Case Cases[] = {
      {"127.0.0.1", "80", AF_INET6, "127.0.0.1", 80, 0},
      {"127.0.0.1", "http", AF_UNSPEC, "127.0.0.1", 80, 0},
      {"255.255.255.255", "0", AF_INET, "255.255.255.255", 0, 0},
      {"localhost", "8080", AF_INET6, "127.0.0.1", 8080, 0},
      // Not found: the port is kept and the address is INADDR_NONE.
      {"nowhere.invalid", "81", AF_INET, "255.255.255.255", 81, pxnet::WSAHOST_NOT_FOUND},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(std::string(C.Host) + " port " + C.Port);
    TVarSin Sin;
    // The 0xAB fill makes untouched bytes visible: the loop at the end finds zeros behind the IPv4
    // part only if SetVarSin cleared the whole record.
    std::memset(&Sin, 0xAB, sizeof(Sin));
    EXPECT_EQ(pxnet::SetVarSin(Sin, C.Host, C.Port, C.Family, IPPROTO_TCP, SOCK_STREAM, true),
              C.Result);
    EXPECT_EQ(Sin.family(), AF_INET);
    EXPECT_EQ(AddressText(Sin), C.Address);
    EXPECT_EQ(::ntohs(Sin.v4.sin_port), C.PortNumber);
    EXPECT_EQ(pxnet::GetSinPort(Sin), C.PortNumber);
    EXPECT_EQ(pxnet::GetSinIP(Sin), C.Address);
    for (size_t I = sizeof(sockaddr_in); I < sizeof(Sin); ++I) EXPECT_EQ(Sin.bytes[I], 0) << I;
  }
}

// A port text that is not a number from 0 to 65535 fails as it does on the
// address-info path, instead of wrapping (70000 would become 4464) or
// becoming port 0 (an unknown service name), and leaves a zero record.
TEST_F(StubWithoutAddressInfo, SetVarSinRefusesPortsTheRecordCannotHold) {
  // 65536 is the first number that does not fit in 16 bits and would wrap to 0. Texts that are no
  // valid port number give WSAEADDRNOTAVAIL, while a text with letters is looked up as a service
  // name and gives WSATYPE_NOT_FOUND.
  const std::pair<const char*, int> Cases[] = {
      {"70000", pxnet::WSAEADDRNOTAVAIL}, {"65536", pxnet::WSAEADDRNOTAVAIL},
      {"-1", pxnet::WSAEADDRNOTAVAIL},    {"+80", pxnet::WSAEADDRNOTAVAIL},
      {"", pxnet::WSAEADDRNOTAVAIL},      {"no-such-service-pxnet", pxnet::WSATYPE_NOT_FOUND},
  };
  for (const auto& [Port, Result] : Cases) {
    SCOPED_TRACE(std::string("port \"") + Port + "\"");
    TVarSin Sin;
    std::memset(&Sin, 0xAB, sizeof(Sin));
    EXPECT_EQ(pxnet::SetVarSin(Sin, "127.0.0.1", Port, AF_INET, IPPROTO_TCP, SOCK_STREAM, true),
              Result);
    for (size_t I = 0; I < sizeof(Sin); ++I) EXPECT_EQ(Sin.bytes[I], 0) << I;
  }
  // The highest valid port is still accepted, so the limit lies exactly between 65535 and 65536.
  TVarSin Sin;
  ASSERT_EQ(pxnet::SetVarSin(Sin, "127.0.0.1", "65535", AF_INET, IPPROTO_TCP, SOCK_STREAM, true),
            0);
  EXPECT_EQ(pxnet::GetSinPort(Sin), 65535);
}

// ---------------------------------------------------------------------------
// The supplement library

TEST_F(BindingTest, SupplementProvidesAddressInfoForIPv6Only) {
  // The stub lacks the address-info calls, so they can only come from the supplement, here the C
  // library.
  ScopedSetting Supplement(pxnet::DLLWship6, kLibc);
  {
    ScopedBinding Binding(kStub);
    ASSERT_TRUE(Binding.Loaded());
    EXPECT_FALSE(pxnet::SockEnhancedApi);
    EXPECT_TRUE(pxnet::SockWship6Api);
    EXPECT_NE(pxnet::LibWship6Handle, nullptr);
    EXPECT_TRUE(pxnet::IsNewApi(AF_INET6));
    EXPECT_FALSE(pxnet::IsNewApi(AF_INET));
    EXPECT_FALSE(pxnet::IsNewApi(AF_UNSPEC));

    // IPv6 requests take the address-info path, the others the classic one.
    TVarSin Sin;
    EXPECT_EQ(pxnet::SetVarSin(Sin, "127.0.0.1", "80", AF_INET6, IPPROTO_TCP, SOCK_STREAM, true), 0);
    EXPECT_EQ(Sin.family(), AF_INET6);
    EXPECT_EQ(pxnet::GetSinIP(Sin), "::1");
    // The preference asks for IPv6 first, yet the record is IPv4, because AF_UNSPEC does not use
    // the supplement.
    EXPECT_EQ(pxnet::SetVarSin(Sin, "127.0.0.1", "80", AF_UNSPEC, IPPROTO_TCP, SOCK_STREAM, false),
              0);
    EXPECT_EQ(Sin.family(), AF_INET);
  }
  // Dropping the last reference releases the supplement together with the main library.
  EXPECT_EQ(pxnet::LibWship6Handle, nullptr);
}

TEST_F(BindingTest, SupplementIsOnlyTriedWhenNeeded) {
  {
    // Missing supplement: still loaded, classic lookups for every family.
    ScopedSetting Supplement(pxnet::DLLWship6, kMissing);
    ScopedBinding Binding(kStub);
    ASSERT_TRUE(Binding.Loaded());
    EXPECT_FALSE(pxnet::SockWship6Api);
    EXPECT_EQ(pxnet::LibWship6Handle, nullptr);
    EXPECT_FALSE(pxnet::IsNewApi(AF_INET6));
  }
  {
    // The main library has the calls: the supplement is not loaded.
    ScopedSetting Supplement(pxnet::DLLWship6, kStub);
    ScopedBinding Binding(kLibc);
    ASSERT_TRUE(Binding.Loaded());
    EXPECT_TRUE(pxnet::SockEnhancedApi);
    EXPECT_EQ(pxnet::LibWship6Handle, nullptr);
    EXPECT_FALSE(IsLoaded(kStub));
  }
}

// ---------------------------------------------------------------------------
// Descriptor sets

TEST(DescriptorSet, HoldsAtMost64HandlesAndKeepsDuplicates) {
  pxnet::TFDSet Set;
  // A new set starts out empty without FD_ZERO, as the count of 2 after two insertions shows.
  pxnet::FD_SET(7, Set);
  pxnet::FD_SET(7, Set);
  EXPECT_EQ(Set.fd_count, 2u);
  EXPECT_TRUE(pxnet::FD_ISSET(7, Set));
  EXPECT_FALSE(pxnet::FD_ISSET(8, Set));
  // Two entries are already held, so the loop adds 62 more, handles 100 to 161. The set is then
  // full, and adding 999 is dropped without any error.
  for (TSocket S = 100; Set.fd_count < 64; ++S) pxnet::FD_SET(S, Set);
  pxnet::FD_SET(999, Set);
  EXPECT_EQ(Set.fd_count, 64u);
  EXPECT_FALSE(pxnet::FD_ISSET(999, Set));
  pxnet::FD_ZERO(Set);
  EXPECT_EQ(Set.fd_count, 0u);
  EXPECT_FALSE(pxnet::FD_ISSET(7, Set));
}

// ---------------------------------------------------------------------------
// Calls through the C library

class LibcBinding : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    ASSERT_TRUE(pxnet::InitSocketInterface(kLibc));
  }
  void TearDown() override {
    // The reference must go before the base check. If SetUp failed to load, this call is harmless,
    // because a release at count 0 changes nothing.
    pxnet::DestroySocketInterface();
    BindingTest::TearDown();
  }
};

TEST_F(LibcBinding, NameQueriesClearTheRecordButAcceptDoesNot) {
  Sock Listener;
  uint16_t Port = 0;
  ASSERT_NO_FATAL_FAILURE(MakeListener(Listener, Port));
  Sock Client(pxnet::socket(AF_INET, SOCK_STREAM, 0));
  ASSERT_EQ(pxnet::Connect(Client.Get(), LoopbackV4(Port)), 0);

  TVarSin Peer;
  // Accept writes only the 16 bytes of the IPv4 address, and the rest keeps the fill. Whole
  // records from Accept can therefore not be compared byte by byte unless the caller clears them
  // first.
  std::memset(&Peer, 0xAB, sizeof(Peer));
  Sock Server(pxnet::Accept(Listener.Get(), Peer));
  ASSERT_NE(Server.Get(), pxnet::INVALID_SOCKET);
  TVarSin ClientLocal;
  ASSERT_EQ(pxnet::GetSockName(Client.Get(), ClientLocal), 0);
  EXPECT_EQ(Peer.family(), AF_INET);
  EXPECT_EQ(AddressText(Peer), "127.0.0.1");
  // Both ports are in network byte order, so they compare directly without conversion.
  EXPECT_EQ(Peer.v4.sin_port, ClientLocal.v4.sin_port);
  for (size_t I = sizeof(sockaddr_in); I < sizeof(Peer); ++I) EXPECT_EQ(Peer.bytes[I], 0xAB) << I;

  using Query = int (*)(TSocket, TVarSin&);
  for (Query Q : {Query{&pxnet::GetSockName}, Query{&pxnet::GetPeerName}}) {
    TVarSin Sin;
    std::memset(&Sin, 0xAB, sizeof(Sin));
    ASSERT_EQ(Q(Server.Get(), Sin), 0);
    EXPECT_EQ(Sin.family(), AF_INET);
    EXPECT_EQ(AddressText(Sin), "127.0.0.1");
    for (size_t I = sizeof(sockaddr_in); I < sizeof(Sin); ++I) EXPECT_EQ(Sin.bytes[I], 0) << I;
  }
}

TEST_F(LibcBinding, RecordOfAnotherFamilyIsPassedWithLengthZero) {
  TVarSin Odd = LoopbackV4(0);
  Odd.v4.sin_family = AF_UNIX;
  EXPECT_EQ(pxnet::SizeOfVarSin(Odd), 0);
  using Call = int (*)(TSocket, const TVarSin&);
  // SizeOfVarSin returns 0 for this family, and the system refuses an address of length 0 as an
  // invalid argument. The valid IPv4 bytes behind the changed family are never used.
  for (Call C : {Call{&pxnet::Bind}, Call{&pxnet::Connect}}) {
    Sock S(pxnet::socket(AF_INET, SOCK_STREAM, 0));
    EXPECT_EQ(C(S.Get(), Odd), pxnet::SOCKET_ERROR);
    EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAEINVAL);
  }
  // The same bytes as an IPv4 record are accepted.
  Sock S(pxnet::socket(AF_INET, SOCK_STREAM, 0));
  EXPECT_EQ(pxnet::Bind(S.Get(), LoopbackV4(0)), 0);
}

TEST_F(LibcBinding, HostNameIsTheSystemsWithinTheLimit) {
  char Expected[256] = {};
  // One byte less than the buffer is offered, so the zero fill guarantees a terminator even if the
  // name is cut off.
  ASSERT_EQ(::gethostname(Expected, sizeof(Expected) - 1), 0);
  const std::string Name = pxnet::GetHostName();
  EXPECT_LE(Name.size(), 254u);
  EXPECT_EQ(Name, std::string(Expected).substr(0, 254));
}

TEST_F(LibcBinding, SelectWorksAboveTheClassicDescriptorLimit) {
  // The C library's fd_set has room for descriptors below 1024 only. TFDSet stores the handle
  // values themselves, so its limit is the number of entries, not their size.
  constexpr int kHigh = 1500;
  rlimit Limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &Limit), 0);
  // Descriptors 1500 and 1501 are needed, and a limit of N allows numbers up to N - 1, so the soft
  // limit must be at least 1502. When the hard limit is lower than that, the test is skipped.
  if (Limit.rlim_cur <= kHigh + 1) {
    if (Limit.rlim_max != RLIM_INFINITY && Limit.rlim_max <= kHigh + 1)
      GTEST_SKIP() << "descriptor limit " << Limit.rlim_max << " is too low";
    Limit.rlim_cur = kHigh + 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &Limit), 0);
  }
  Sock A, B;
  ASSERT_NO_FATAL_FAILURE(MakeUnixPair(A, B));
  ASSERT_EQ(::dup2(static_cast<int>(A.Get()), kHigh), kHigh);
  ASSERT_EQ(::dup2(static_cast<int>(B.Get()), kHigh + 1), kHigh + 1);
  Sock HighA(kHigh), HighB(kHigh + 1);
  // Closes the low-numbered originals, which leaves the high duplicates as the only descriptors of
  // the pair.
  A.Reset();
  B.Reset();
  // One byte sent from HighB makes HighA readable, while HighB itself has nothing to read but can
  // be written.
  ASSERT_EQ(pxnet::Send(HighB.Get(), "x", 1, 0), 1);

  pxnet::TFDSet Read, Write;
  pxnet::FD_SET(HighA.Get(), Read);
  pxnet::FD_SET(HighB.Get(), Read);
  pxnet::FD_SET(HighB.Get(), Write);
  timeval Wait{5, 0};
  // The result counts entries over all sets: HighA in Read plus HighB in Write gives 2. HighB is
  // removed from Read and kept in Write, so each set is filtered on its own.
  EXPECT_EQ(pxnet::select(kHigh + 2, &Read, &Write, nullptr, &Wait), 2);
  ASSERT_EQ(Read.fd_count, 1u);
  EXPECT_EQ(Read.fd_array[0], HighA.Get());
  ASSERT_EQ(Write.fd_count, 1u);
  EXPECT_EQ(Write.fd_array[0], HighB.Get());
}

TEST_F(LibcBinding, SelectLeavesOnlyReadyHandlesInTheSets) {
  Sock A, B;
  ASSERT_NO_FATAL_FAILURE(MakeUnixPair(A, B));
  pxnet::TFDSet Read;
  timeval Short{0, 50000};
  pxnet::FD_SET(A.Get(), Read);
  // A timeout returns 0 and empties the set, so the caller has to add its handles again before the
  // next select, as done below. The first argument may be 0 although the handle number is higher.
  EXPECT_EQ(pxnet::select(0, &Read, nullptr, nullptr, &Short), 0);
  EXPECT_EQ(Read.fd_count, 0u);

  // A closed peer makes the socket readable; a duplicate is reported once.
  B.Reset();
  pxnet::FD_SET(A.Get(), Read);
  pxnet::FD_SET(A.Get(), Read);
  timeval Long{5, 0};
  EXPECT_EQ(pxnet::select(0, &Read, nullptr, nullptr, &Long), 1);
  ASSERT_EQ(Read.fd_count, 1u);
  EXPECT_EQ(Read.fd_array[0], A.Get());
}

TEST_F(LibcBinding, SelectOnAClosedHandleFails) {
  const TSocket Closed = pxnet::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_NE(Closed, pxnet::INVALID_SOCKET);
  ASSERT_EQ(pxnet::closesocket(Closed), 0);
  // Tries a number that was a socket until just now and one that never was. Both give WSAENOTSOCK
  // from select, unlike closesocket, which reports WSAEBADF for an invalid handle.
  for (TSocket S : {Closed, pxnet::INVALID_SOCKET}) {
    pxnet::TFDSet Read;
    pxnet::FD_SET(S, Read);
    timeval Wait{5, 0};
    EXPECT_EQ(pxnet::select(0, &Read, nullptr, nullptr, &Wait), pxnet::SOCKET_ERROR);
    EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAENOTSOCK);
  }
}

TEST_F(LibcBinding, SendingToAClosedPeerFailsWithoutSignal) {
  struct sigaction Default {}, Saved{};
  // The default action of SIGPIPE ends the process, so a send that raised it would stop the whole
  // test run. Setting it explicitly matters because the signal could have been ignored already,
  // which would hide the difference.
  Default.sa_handler = SIG_DFL;
  ASSERT_EQ(::sigaction(SIGPIPE, &Default, &Saved), 0);
  // The socket is connected and needs no destination, so SendTo is given a record that names no
  // family.
  TVarSin NoAddress;
  std::memset(&NoAddress, 0, sizeof(NoAddress));
  using Sender = std::function<int(TSocket)>;
  const std::vector<std::pair<const char*, Sender>> Senders = {
      {"Send", [](TSocket S) { return pxnet::Send(S, "x", 1, 0); }},
      {"SendTo", [&](TSocket S) { return pxnet::SendTo(S, "x", 1, 0, NoAddress); }},
  };
  for (const auto& [Name, SendOne] : Senders) {
    SCOPED_TRACE(Name);
    Sock Client, Server;
    ASSERT_NO_FATAL_FAILURE(MakePair(Client, Server));
    Server.Reset();
    // The first sends may still be accepted; the reset arrives soon after.
    int Result = 0;
    // Sleeps at most 400 times 5 ms, about 2 seconds, before giving up; normally the loop ends at
    // the first failing send.
    for (int I = 0; I < 400 && Result != pxnet::SOCKET_ERROR; ++I) {
      Result = SendOne(Client.Get());
      if (Result != pxnet::SOCKET_ERROR) ::usleep(5000);
    }
    EXPECT_EQ(Result, pxnet::SOCKET_ERROR);
    const int Error = pxnet::WSAGetLastError();
    // The code depends on how far the connection has been torn down when the send fails, so more
    // than one is accepted.
    EXPECT_TRUE(Error == pxnet::WSAECONNRESET || Error == pxnet::WSAECONNABORTED ||
                Error == pxnet::WSAESHUTDOWN)
        << Error;
  }
  ::sigaction(SIGPIPE, &Saved, nullptr);
}

TEST_F(LibcBinding, IoctlSocketReportsWaitingBytesAndSwitchesBlocking) {
  Sock A, B;
  ASSERT_NO_FATAL_FAILURE(MakeUnixPair(A, B));
  ASSERT_EQ(pxnet::Send(B.Get(), "hello", 5, 0), 5);
  uint32_t Waiting = 0;
  ASSERT_EQ(pxnet::ioctlsocket(A.Get(), FIONREAD, &Waiting), 0);
  EXPECT_EQ(Waiting, 5u);

  char Buf[8];
  // Empties the socket, while B stays open. The next Recv then finds neither data nor end of
  // stream and would block forever if FIONBIO had not taken effect.
  ASSERT_EQ(pxnet::Recv(A.Get(), Buf, sizeof(Buf), 0), 5);
  uint32_t NonBlocking = 1;
  ASSERT_EQ(pxnet::ioctlsocket(A.Get(), FIONBIO, &NonBlocking), 0);
  EXPECT_EQ(pxnet::Recv(A.Get(), Buf, sizeof(Buf), 0), pxnet::SOCKET_ERROR);
  EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAEWOULDBLOCK);
}

TEST_F(LibcBinding, FailuresReportWindowsSocketNumbers) {
  Sock Listener;
  uint16_t BusyPort = 0;
  ASSERT_NO_FATAL_FAILURE(MakeListener(Listener, BusyPort));
  uint16_t FreePort = 0;
  {
    // The listener lives only in this block. Its port is known to have been usable and has no
    // listener afterwards, which makes a connection to it fail with a refusal.
    Sock Probe;
    ASSERT_NO_FATAL_FAILURE(MakeListener(Probe, FreePort));
  }
  // A pipe end is a valid descriptor but not a socket, so receiving on it yields WSAENOTSOCK and
  // not the bad-descriptor code.
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  Sock PipeRead(static_cast<TSocket>(Pipe[0])), PipeWrite(static_cast<TSocket>(Pipe[1]));

  // Each case fails one call and returns the call's own error result when
  // it has one (the address-info calls), else 0.
  auto LookUp = [](const char* Node, const char* Service, int Family, int Type, int Flags) {
    addrinfo Hints{};
    Hints.ai_family = Family;
    Hints.ai_socktype = Type;
    Hints.ai_flags = Flags;
    addrinfo* List = nullptr;
    const int R = pxnet::getaddrinfo(Node, Service, &Hints, &List);
    // The list stays null when the lookup fails, and only a list that was handed out may be freed.
    if (List != nullptr) pxnet::freeaddrinfo(List);
    return R;
  };
  struct Case {
    const char* What;
    std::function<int()> Fail;
    int Expected;
  };
  // Neighbouring rows expect different codes, so a call that fails to record its error cannot pass
  // on the code left by the row before it. Keep this when adding rows.
  const std::vector<Case> Cases = {
      {"connect to a closed port",
       [&] {
         Sock S(pxnet::socket(AF_INET, SOCK_STREAM, 0));
         // The lambdas use EXPECT because ASSERT returns without a value and would not compile in
         // a function returning int.
         EXPECT_EQ(pxnet::Connect(S.Get(), LoopbackV4(FreePort)), pxnet::SOCKET_ERROR);
         return 0;
       },
       pxnet::WSAECONNREFUSED},
      {"bind to a port in use",
       [&] {
         Sock S(pxnet::socket(AF_INET, SOCK_STREAM, 0));
         EXPECT_EQ(pxnet::Bind(S.Get(), LoopbackV4(BusyPort)), pxnet::SOCKET_ERROR);
         return 0;
       },
       pxnet::WSAEADDRINUSE},
      {"receive on a pipe",
       [&] {
         char C;
         EXPECT_EQ(pxnet::Recv(PipeRead.Get(), &C, 1, 0), pxnet::SOCKET_ERROR);
         return 0;
       },
       pxnet::WSAENOTSOCK},
      {"close an invalid handle",
       [] {
         EXPECT_EQ(pxnet::closesocket(pxnet::INVALID_SOCKET), pxnet::SOCKET_ERROR);
         return 0;
       },
       pxnet::WSAEBADF},
      {"unknown address family",
       [] {
         EXPECT_EQ(pxnet::socket(4321, SOCK_STREAM, 0), pxnet::INVALID_SOCKET);
         return 0;
       },
       pxnet::WSAEAFNOSUPPORT},
      {"numeric lookup of a name",
       [&] { return LookUp("not-an-address", "80", AF_UNSPEC, SOCK_STREAM, AI_NUMERICHOST); },
       pxnet::WSAHOST_NOT_FOUND},
      {"unknown service",
       [&] { return LookUp("127.0.0.1", "no-such-service-pxnet", AF_INET, SOCK_STREAM, 0); },
       pxnet::WSATYPE_NOT_FOUND},
      {"lookup in an unknown family",
       [&] { return LookUp("127.0.0.1", "80", 4321, SOCK_STREAM, 0); }, pxnet::WSAEAFNOSUPPORT},
      {"lookup of an unknown socket type",
       [&] { return LookUp("127.0.0.1", "80", AF_INET, 4321, 0); }, pxnet::WSAESOCKTNOSUPPORT},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    const int Returned = C.Fail();
    // The address-info calls both return the code and record it, so for them both values are
    // compared. The socket calls return 0 here and are judged by the recorded code alone.
    if (Returned != 0) EXPECT_EQ(Returned, C.Expected);
    errno = EPERM;  // later errno changes do not reach the recorded code
    EXPECT_EQ(pxnet::WSAGetLastError(), C.Expected);
  }
}

TEST_F(LibcBinding, LastErrorBelongsToTheFailingThread) {
  EXPECT_EQ(pxnet::closesocket(pxnet::INVALID_SOCKET), pxnet::SOCKET_ERROR);
  // Starts at -1, so the 0 found afterwards must come from the thread. A new thread has no
  // recorded error, and join makes the value ready to read.
  int Other = -1;
  std::thread([&] { Other = pxnet::WSAGetLastError(); }).join();
  EXPECT_EQ(Other, 0);
  // The query in the other thread neither cleared nor replaced this thread's code.
  EXPECT_EQ(pxnet::WSAGetLastError(), pxnet::WSAEBADF);
}

}  // namespace
