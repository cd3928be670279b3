// Without OpenSSL's DLLs (none is installed beside the programs here) TLS
// is not offered: plain HTTP works, and an https address fails at the
// TLS step with the text that says so, before any byte of HTTP is sent.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "openssl_binding.h"
#include "scripted_peer.h"

namespace {

using namespace pxtest::step;
using pxnet::THTTPClient;
using pxtest::ScriptedPeer;

TEST(TlsAbsent, TheLibrariesAreLookedForUnderTheirWindowsNames) {
  EXPECT_EQ(pxnet::DLLSSLName, "libssl-3.dll");
  EXPECT_EQ(pxnet::DLLUtilName, "libcrypto-3.dll");
  EXPECT_FALSE(pxnet::InitSSLInterface());
  EXPECT_FALSE(pxnet::IsSSLloaded());
  EXPECT_EQ(pxnet::SSLLibHandle, nullptr);
  EXPECT_EQ(pxnet::SSLUtilHandle, nullptr);
}

TEST(TlsAbsent, HttpWorksAndHttpsSaysTlsIsNotCompiled) {
  ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send("HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nplain"), Close()},
                     {Sleep(2000)}});
  THTTPClient Http;
  Http.SetTimeout(5000);
  ASSERT_TRUE(Http.HTTPMethod("GET", Peer.Url("/page")));
  EXPECT_EQ(Http.ResultCode(), 200);
  EXPECT_EQ(Http.Document().DataString(), "plain");

  THTTPClient Secure;
  Secure.SetTimeout(5000);
  EXPECT_FALSE(Secure.HTTPMethod("GET", "https://" + Peer.Authority() + "/page"));
  EXPECT_EQ(Secure.ResultCode(), 500);
  EXPECT_EQ(Secure.Sock()->LastError(), pxnet::WSASYSNOTREADY);
  EXPECT_EQ(Secure.Sock()->LastErrorDesc(), "SSL/TLS support is not compiled!");
  ASSERT_TRUE(Peer.WaitForReceived(1, 0, 2000));
  EXPECT_EQ(Peer.Received(1), "");
}

}  // namespace
