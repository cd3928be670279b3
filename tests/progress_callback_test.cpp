// The progress callback: told of body bytes both ways with the totals
// when known, and able to stop a download or an upload, after which the
// connection is closed and not reused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pxnet/httpclient.h"
#include "scripted_peer.h"

namespace {

using namespace pxnet;
using namespace pxtest::step;
using pxtest::ScriptedPeer;
using ::testing::HasSubstr;

// The header block is left open so that each reply can add its own fields and the blank line.
const std::string kHead = "HTTP/1.1 200 OK\r\n";
const std::string kOk = kHead + "Content-Length: 2\r\n\r\nok";

// One call of the callback, in the order of its arguments. A total of -1 means that the length is
// not known.
struct Report {
  int64_t DownNow, DownTotal, UpNow, UpTotal;
  bool operator==(const Report&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const Report& R) {
  return Out << "{" << R.DownNow << "/" << R.DownTotal << " up " << R.UpNow << "/" << R.UpTotal << "}";
}

TEST(ProgressCallback, CountsBodyBytesBothWaysWithTheirTotals) {
  const std::string Body(300000, 'd');
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), RecvBytes(200000),
                      Send(kHead + "Content-Length: 300000\r\n\r\n" + Body), RecvUntil("\r\n\r\n"),
                      Send(kHead + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n")}});
  THTTPClient Http;
  // HTTP/1.1 keeps the connection open, and the peer's single script answers both requests on it.
  Http.SetProtocol("1.1");
  Http.SetTimeout(5000);
  std::vector<Report> Reports;
  Http.SetProgress([&Reports](int64_t DN, int64_t DT, int64_t UN, int64_t UT) {
    Reports.push_back({DN, DT, UN, UT});
    return true;
  });
  Http.Document().Write(std::string(200000, 'u').data(), 200000);
  ASSERT_TRUE(Http.HTTPMethod("POST", Peer.Url("/")));
  ASSERT_GE(Reports.size(), 2u);
  // The first report comes after 65536 of the 200000 document bytes; no reply has arrived yet, so
  // the download total is still -1.
  EXPECT_EQ(Reports.front(), (Report{0, -1, 65536, 200000})) << "the document leaves in pieces";
  EXPECT_EQ(Reports.back(), (Report{300000, 300000, 200000, 200000}));
  // Only the sum of both directions is compared: it may stay level between two reports but must
  // not fall.
  for (size_t i = 1; i < Reports.size(); ++i) {
    EXPECT_GE(Reports[i].DownNow + Reports[i].UpNow, Reports[i - 1].DownNow + Reports[i - 1].UpNow);
  }

  Reports.clear();
  Http.Clear();
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
  ASSERT_FALSE(Reports.empty());
  EXPECT_EQ(Reports.back(), (Report{5, -1, 0, 0})) << "a chunked body's length is not known";
}

// The stop comes at the first report; the next request must not find the
// stopped transfer's connection.
TEST(ProgressCallback, StoppingFailsTheTransferAndTheConnectionIsNotReused) {
  struct Case {
    const char* Name;
    const char* Method;
    int64_t Upload;
  };
  // The upload is 1 MiB, far more than one piece, so a stop at the first report leaves plenty
  // unsent.
  const std::vector<Case> Cases = {{"a download", "GET", 0}, {"an upload", "PUT", 1 << 20}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    const std::string Long = kHead + "Content-Length: 400000\r\n\r\n" + std::string(400000, 'b');
    ScriptedPeer Peer(
        {{RecvUntil("\r\n\r\n"), SendPieces({Long.substr(0, 70000), Long.substr(70000)}, 100)},
         {RecvUntil("\r\n\r\n"), Send(kOk)}});
    THTTPClient Http;
    Http.SetProtocol("1.1");
    Http.SetTimeout(5000);
    int Calls = 0;
    // Calls becomes 1 on the first report, and 1 < 1 is false, so that report already asks for the
    // stop.
    Http.SetProgress([&Calls](int64_t, int64_t, int64_t, int64_t) { return ++Calls < 1; });
    const std::string Upload(static_cast<size_t>(C.Upload), 'u');
    Http.Document().Write(Upload.data(), C.Upload);
    EXPECT_FALSE(Http.HTTPMethod(C.Method, Peer.Url("/")));
    EXPECT_EQ(Http.Sock()->LastError(), WSAECONNABORTED);
    EXPECT_THAT(Http.Sock()->LastErrorDesc(), HasSubstr("stopped by the progress callback"));
    // Exactly one call shows that the callback is not asked again after it has said stop.
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(Peer.WaitForClosed(0, 5000)) << "the stopped transfer's connection is closed";
    if (C.Upload > 0) {
      // What arrived includes the request's headers and is still shorter than the document alone.
      EXPECT_LT(Peer.Received(0).size(), static_cast<size_t>(C.Upload)) << "the rest is not sent";
    }

    // Without this the old callback would stop the next request as well, since Calls only grows.
    Http.ClearProgress();
    Http.Clear();
    EXPECT_TRUE(Http.HTTPMethod("GET", Peer.Url("/")));
    EXPECT_EQ(Http.Document().DataString(), "ok");
    // The second accept shows that the new request opened its own connection, where the peer's
    // second script answers "ok".
    EXPECT_EQ(Peer.Accepts(), 2);
  }
}

}  // namespace
