// Host names to their ASCII form: what a lookup and a Host line get.
#include "pxnet/idna.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "pxnet/httpclient.h"
#include "scripted_peer.h"

namespace {

using namespace pxtest::step;
using ::testing::HasSubstr;

// One row of the name table. Why goes into the failure trace, and Name holds the input bytes as
// the converter gets them. An empty Ascii stands for a conversion that must be refused, so no row
// can expect success with an empty result.
struct NameCase {
  const char* Why;
  std::string Name;
  std::string Ascii;  // empty: the name has no ASCII form
};

TEST(Idna, HostNamesTakeTheirAsciiForm) {
  // Sixty two-byte letters. The ASCII form needs "xn--" plus at least one punycode digit per
  // letter, so 4 + 60 = 64 bytes at the least, just past the limit of 63.
  const std::string LongLabel = [] {
    std::string Label;
    for (int I = 0; I < 60; ++I) Label += "\u00fc";
    return Label;
  }();
  // Each refused name holds a letter outside ASCII, because a plain ASCII name comes back as it
  // is, even "ab-.test". The NUL row gives its length, 2 + 1 + 6 = 9 bytes; without it the string
  // would end at the NUL.
  const NameCase Cases[] = {
      {"an umlaut", "b\u00fccher.test", "xn--bcher-kva.test"},
      {"mixed case", "B\u00fccher.TEST", "xn--bcher-kva.test"},
      {"sharp s kept, not made ss", "stra\u00dfe.test", "xn--strae-oqa.test"},
      {"an emoji", "a\U0001F600.test", "xn--a-jv3s.test"},
      {"right to left with a digit", "\u0639\u0631\u0628\u064a1.test", "xn--1-0mc0a5a6f.test"},
      {"left and right to left mixed", "a\u0639\u0631\u0628\u064a.test", "xn--a-1mc0a5a6f.test"},
      {"wide letters folded", "\uff46\uff55\uff4c\uff4c.test", "full.test"},
      {"wide digits of an address", "\uff11\uff12\uff17.\uff10.\uff10.\uff11", "127.0.0.1"},
      {"ideographic full stop", "\u00fc\u3002test", "xn--tda.test"},
      {"a joiner out of its context", "a\u200db.test", "ab.test"},
      {"trailing dot kept", "b\u00fccher.test.", "xn--bcher-kva.test."},
      {"ASCII case kept", "EXAMPLE.Test", "EXAMPLE.Test"},
      {"already punycode", "XN--BCHER-KVA.test", "XN--BCHER-KVA.test"},
      {"ASCII is not checked", "ab-.test", "ab-.test"},
      {"an IPv4 literal", "127.0.0.1", "127.0.0.1"},
      {"an IPv6 literal", "::1", "::1"},
      {"leading hyphen", "-b\u00fccher.test", ""},
      {"trailing hyphen", "b\u00fccher-.test", ""},
      {"hyphens at 3 and 4", "b\u00fc--cher.test", ""},
      {"punycode that does not decode", "\u00fc.xn--zz.test", ""},
      {"a label past 63 bytes", LongLabel + ".test", ""},
      {"a wide slash", "\u00fc\uff0fx.test", ""},
      {"a wide at sign", "\u00fc\uff20x.test", ""},
      {"a wide colon", "\u00fc\uff1ax.test", ""},
      {"a NUL byte", std::string("\u00fc\0x.test", 9), ""},
  };
  for (const NameCase& C : Cases) {
    SCOPED_TRACE(C.Why);
    // No row expects "unset", so a call that reports success without writing its result fails the
    // comparison.
    std::string Ascii = "unset", Failure;
    const bool Converted = pxnet::HostNameToAscii(C.Name, Ascii, Failure);
    EXPECT_EQ(Converted, !C.Ascii.empty()) << Ascii;
    if (Converted) {
      EXPECT_EQ(Ascii, C.Ascii);
      EXPECT_EQ(pxnet::AsciiHostName(C.Name), C.Ascii);
    } else {
      EXPECT_FALSE(Failure.empty());
      // AsciiHostName has no way to report a refusal: it hands back the name unchanged.
      EXPECT_EQ(pxnet::AsciiHostName(C.Name), C.Name);
    }
  }
}

// The client asks for the ASCII form: its Host line and the entry the
// connection is looked up by. An entry given in the name's own letters
// does not stand for it.
TEST(Idna, TheClientSendsTheAsciiForm) {
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"), Close()}});
  const std::string Port = std::to_string(Peer.Port());
  pxnet::THTTPClient Http;
  Http.SetTimeout(5000);
  // The two spellings lead to different addresses on the same port, so the reply shows which one
  // the lookup used. The URL's capital B matches neither entry letter for letter.
  Http.AddResolve("b\u00fccher.test", Port, "127.0.0.9");
  Http.AddResolve("xn--bcher-kva.test", Port, "127.0.0.1");
  ASSERT_TRUE(Http.HTTPMethod("GET", "http://B\u00fccher.test:" + Port + "/p"));
  EXPECT_EQ(Http.ResultCode(), 200);
  // The line breaks on both sides pin the whole header line, port included.
  EXPECT_THAT(Peer.Received(0), HasSubstr("\r\nHost: xn--bcher-kva.test:" + Port + "\r\n"));
}

}  // namespace
