// Base64 encoding, percent-decoding and -encoding, and form bodies.
#include "pxnet/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pxnet {
namespace {

using namespace std::string_literals;

TEST(Codec, Base64Rfc4648Vectors) {
  const std::pair<std::string, std::string> Cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff\xbf", "+/+/"},  // the last two symbols of the alphabet
      {"\0\0\0\0"s, "AAAAAA=="},
      {"Aladdin:open sesame", "QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
  };
  for (const auto& [Plain, Encoded] : Cases) {
    SCOPED_TRACE(Encoded);
    EXPECT_EQ(EncodeBase64(Plain), Encoded);
    std::string Decoded = "left over";
    EXPECT_TRUE(DecodeBase64(Encoded, Decoded));
    EXPECT_EQ(Decoded, Plain);
  }
  const std::string Long(100, 'x');
  EXPECT_EQ(EncodeBase64(Long).find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(EncodeBase64(Long).size(), 136u);
}

// Only the one text EncodeBase64 writes for some bytes is taken.
TEST(Codec, DecodeBase64RefusesEveryOtherText) {
  for (const std::string& Text : std::vector<std::string>{"Zg", "Zg=", "Zg===", "Zh==", "Zm9v\n", "Zm 9v", "Zm9-", "Zg==Zg==",
                                 "====", "Zm9v\0"s, "Zm8=x"}) {
    SCOPED_TRACE(Text);
    std::string Decoded = "left over";
    EXPECT_FALSE(DecodeBase64(Text, Decoded));
    EXPECT_EQ(Decoded, "");
  }
}

TEST(Codec, Encode3to4SkipsIndexesBeyondTheTable) {
  const std::string NoPad = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  EXPECT_EQ(Encode3to4("fo", NoPad), "Zm8");
  EXPECT_EQ(Encode3to4("\xfb\xff", NoPad), "-_8");
  EXPECT_EQ(Encode3to4("foo", "Z"), "");  // every index lies past a one-symbol table
}

TEST(Codec, DecodeURL) {
  const std::pair<std::string, std::string> Cases[] = {
      {"a%20b", "a b"},
      {"%41%62%7a%7A", "Abzz"},
      {"p%40ss%3Aword", "p@ss:word"},
      {"a+b", "a+b"},          // "+" stays
      {"50%", "50"},           // delimiter at the end is dropped
      {"50%4", "50"},          // and so is an incomplete escape
      {"%zz", "%zz"},          // not hex: the delimiter is kept
      {"%4g1", "%4g1"},
      {"%%41", "%A"},
      {"%00x", "\0x"s},
      {"ab%\r\ncd", "abcd"},   // soft line breaks vanish
      {"ab%\n\rcd", "abcd"},
      {"ab%\rcd", "abcd"},
      {"ab%\ncd", "abcd"},
      {"ab%\r\rcd", "ab\rcd"},
      {"", ""},
  };
  for (const auto& [In, Out] : Cases) {
    SCOPED_TRACE(In);
    EXPECT_EQ(DecodeURL(In), Out);
  }
}

TEST(Codec, EncodeURLComponentAndFormValues) {
  struct Case {
    std::string In, Component, Form;
  };
  const Case Cases[] = {
      {"AZaz09-._~", "AZaz09-._~", "AZaz09-._~"},
      {"a b", "a%20b", "a+b"},
      {"a+b&c=d", "a%2Bb%26c%3Dd", "a%2Bb%26c%3Dd"},
      {"x*y/z?#%", "x%2Ay%2Fz%3F%23%25", "x%2Ay%2Fz%3F%23%25"},
      {"\r\n\0\xff"s, "%0D%0A%00%FF", "%0D%0A%00%FF"},
      {"\xc3\xa9", "%C3%A9", "%C3%A9"},  // UTF-8 bytes one by one
      {"", "", ""},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.In);
    EXPECT_EQ(EncodeURLComponent(C.In), C.Component);
    EXPECT_EQ(EncodeFormValue(C.In), C.Form);
    // Decoding gives every byte back.
    EXPECT_EQ(DecodeURL(EncodeURLComponent(C.In)), C.In);
  }
  EXPECT_EQ(EncodeForm({{"name", "a b"}, {"q&x", "1=2"}, {"", ""}}), "name=a+b&q%26x=1%3D2&=");
  EXPECT_EQ(EncodeForm({}), "");
}

TEST(Codec, DecodeTripletWithOtherDelimiter) {
  EXPECT_EQ(DecodeTriplet("=41=3D%41=\r\nz=", '='), "A=%41z");
}

}  // namespace
}  // namespace pxnet
