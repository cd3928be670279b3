// The two ways of reading (nothing observes the reads / a hook does) give
// the same outcomes over TLS as over TCP, however the bytes are split: the
// peer sends them whole or in TLS records of 1 or 3 bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "library_tls_server.h"
#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "pxnet/tls_library.h"
#include "reader_cases.h"
#include "reply_cases.h"
#include "tls_fixtures.h"

using namespace pxnet;
using pxtest::kReplies;
using pxtest::kWays;
using pxtest::LibraryTlsServer;
using pxtest::Outcome;
using pxtest::ReaderCase;
using pxtest::ReplyCase;
using pxtest::TestTls;
using pxtest::Way;

namespace {

// 0 sends the bytes whole. With 1, a CR and its LF arrive in separate records; with 3, the four
// bytes CR LF CR LF span at least two.
const size_t kRecordSizes[] = {0, 1, 3};

class TlsReceivePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string Why = pxtest::TlsMaterial::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
    EnsureNetModules();
    if (!IsSSLloaded()) GTEST_SKIP() << "the OpenSSL libraries cannot be loaded here";
  }
};

std::string Split(size_t RecordBytes, Way W) {
  return (RecordBytes == 0 ? std::string("whole") : std::to_string(RecordBytes) + "-byte records") +
         ", " + pxtest::Name(W);
}

}  // namespace

TEST_F(TlsReceivePaths, BothWaysGiveTheSameOutcomeUnderEverySplit) {
  for (const ReaderCase& C : pxtest::ReaderCases()) {
    // The first pairing of record size and way sets the reference and the others are held to it.
    // Nothing here says which outcome is right, only that it stays the same.
    Outcome Reference;
    bool First = true;
    for (const size_t Record : kRecordSizes) {
      for (const Way W : kWays) {
        SCOPED_TRACE(std::string(C.Name) + ", " + Split(Record, W));
        LibraryTlsServer Server(TestTls().ServerCert(), TestTls().ServerKey(), C.Bytes, Record,
                                false);
        TTCPBlockSocket Sock;
        pxtest::Choose(Sock, W);
        Sock.Connect(cLocalhost, Server.Port());
        // These settings must be in place before SSLDoConnect runs the handshake, which checks the
        // certificate against this CA file and the name localhost.
        Sock.SSL()->SetCertCAFile(TestTls().CaFile());
        Sock.SSL()->SetSNIHost("localhost");
        Sock.SSLDoConnect();
        // Fatal, because the outcome of a failed handshake could otherwise become the reference
        // for the rest of the case.
        ASSERT_EQ(Sock.LastError(), 0) << Sock.SSL()->LastErrorDesc();
        Outcome O;
        C.Read(Sock, O);
        // What C.Read left unread is part of the outcome, so a reader that takes too many or too
        // few bytes under one split shows up.
        O.Rest = pxtest::ReadToClose(Sock);
        if (First) {
          Reference = O;
          First = false;
        } else {
          EXPECT_EQ(O, Reference);
        }
      }
    }
  }
}

TEST_F(TlsReceivePaths, EveryReplyReadsTheSameUnderEverySplitAndWay) {
  for (const ReplyCase& C : kReplies) {
    for (const size_t Record : kRecordSizes) {
      for (const Way W : kWays) {
        SCOPED_TRACE(std::string(C.Name) + ", " + Split(Record, W));
        LibraryTlsServer Server(TestTls().ServerCert(), TestTls().ServerKey(), C.Reply, Record);
        THTTPClient Http;
        Http.SetTimeout(3000);
        Http.Sock()->SSL()->SetCertCAFile(TestTls().CaFile());
        pxtest::Choose(*Http.Sock(), W);
        // Unlike in the reader test, the expected result, code and document come from the table.
        // The client connects by itself and takes the name to check from the URL.
        EXPECT_EQ(Http.HTTPMethod(C.Method, "https://localhost:" + Server.Port() + "/"), C.Result);
        EXPECT_EQ(Http.ResultCode(), C.Code);
        EXPECT_EQ(Http.Document().DataString(), C.Document);
      }
    }
  }
}
