// The HTTP client against a real nginx on loopback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "nginx_server.h"
#include "pxnet/httpclient.h"

namespace {

using pxnet::THTTPClient;
using ::testing::Contains;
using ::testing::HasSubstr;

// A few hundred KiB in which every byte value occurs, in an order that a
// shifted or dropped block would break.
std::string AllByteValues(size_t Size) {
  std::string S(Size, '\0');
  uint32_t X = 12345;
  // The first 256 bytes count from 0 to 255, so any Size of at least 256 holds every value. The
  // rest come from a generator with a fixed seed, so a second call with the same Size gives the
  // same bytes to compare with.
  for (size_t I = 0; I < Size; ++I) {
    X = X * 1103515245u + 12345u;
    S[I] = static_cast<char>(I < 256 ? I : (X >> 16) & 0xFF);
  }
  return S;
}

class HttpNginx : public ::testing::Test {
 protected:
  // Runs once before the suite's tests. Without nginx it leaves Server null, and SetUp then skips
  // each test before anything dereferences it.
  static void SetUpTestSuite() {
    if (!pxtest::NginxServer::Unavailable().empty()) return;
    Server = std::make_unique<pxtest::NginxServer>();
    Server->AddFile("data.bin", AllByteValues(300 * 1024 + 7));
    Server->AddFile("index.html", "<html><body>hello</body></html>\n");
    Server->AddFile("small.txt", "small\n");
    // nginx numbers its connections; the number shows reuse.
    Started = Server->Start("    add_header X-Connection $connection always;");
  }
  static void TearDownTestSuite() { Server.reset(); }

  void SetUp() override {
    if (const std::string Why = pxtest::NginxServer::Unavailable(); !Why.empty()) GTEST_SKIP() << Why;
    ASSERT_TRUE(Started) << Server->Error();
    Http.SetTimeout(10000);
  }

  static inline std::unique_ptr<pxtest::NginxServer> Server;
  static inline bool Started = false;
  // gtest builds a new fixture object for each test, so each one starts with its own client, while
  // the static server is shared.
  THTTPClient Http;
};

TEST_F(HttpNginx, BinaryFileArrivesByteExact) {
  ASSERT_TRUE(Http.HTTPMethod("GET", Server->Url("/data.bin"))) << Http.Sock()->LastErrorDesc();
  EXPECT_EQ(Http.ResultCode(), 200);
  const std::string Expected = AllByteValues(300 * 1024 + 7);
  EXPECT_EQ(Http.Document().Size(), static_cast<int64_t>(Expected.size()));
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print 300 KiB of binary data.
  EXPECT_TRUE(Http.Document().DataString() == Expected) << "body differs from the file";
  EXPECT_EQ(Http.DownloadSize(), static_cast<int>(Expected.size()));
  EXPECT_EQ(Http.MimeType(), "application/octet-stream");
}

TEST_F(HttpNginx, MissingPageIsDeliveredWith404) {
  // True means that a reply arrived, whatever its status; the 404 shows only in ResultCode.
  ASSERT_TRUE(Http.HTTPMethod("GET", Server->Url("/no-such-page")));
  EXPECT_EQ(Http.ResultCode(), 404);
  EXPECT_EQ(Http.ResultString(), "Not Found");
  EXPECT_THAT(Http.Document().DataString(), HasSubstr("404 Not Found"));

  pxnet::TStringList Lines;
  EXPECT_TRUE(pxnet::HttpGetText(Server->Url("/no-such-page"), Lines));
  EXPECT_THAT(Lines.Lines(), Contains(HasSubstr("404 Not Found")));
}

TEST_F(HttpNginx, HeadGivesHeadersWithoutBody) {
  ASSERT_TRUE(Http.HTTPMethod("HEAD", Server->Url("/index.html")));
  EXPECT_EQ(Http.ResultCode(), 200);
  EXPECT_EQ(Http.Document().Size(), 0);
  // The length is that of the body a GET would bring: 31 characters of markup and the newline make
  // 32.
  EXPECT_THAT(Http.Headers().Lines(), Contains("Content-Length: 32"));
  EXPECT_EQ(Http.MimeType(), "text/html");
}

TEST_F(HttpNginx, KeepAliveCarriesSeveralRequests) {
  Http.SetProtocol("1.1");
  std::string FirstConnection;
  for (int I = 0; I < 5; ++I) {
    Http.Clear();  // the last response must not become the next request
    // Alternating two files of different length makes bytes left over from the last response show
    // up in the comparison.
    const std::string Path = I % 2 == 0 ? "/small.txt" : "/index.html";
    ASSERT_TRUE(Http.HTTPMethod("GET", Server->Url(Path))) << "request " << I;
    EXPECT_EQ(Http.ResultCode(), 200);
    EXPECT_EQ(Http.Document().DataString(), I % 2 == 0 ? "small\n" : "<html><body>hello</body></html>\n");
    const std::vector<std::string>& Lines = Http.Headers().Lines();
    const auto Conn = std::find_if(Lines.begin(), Lines.end(),
                                   [](const std::string& L) { return L.rfind("X-Connection: ", 0) == 0; });
    ASSERT_NE(Conn, Lines.end());
    if (I == 0) FirstConnection = *Conn;
    EXPECT_EQ(*Conn, FirstConnection) << "request " << I << " went over a new connection";
  }
  // A socket still open after the fifth reply shows that the client keeps the connection beyond
  // the last request too.
  EXPECT_NE(Http.Sock()->Socket(), pxnet::INVALID_SOCKET);
}

}  // namespace
