// The window's toolkit-free part: the page text a text box gets, the
// fetch and its report, and where the controls go as the window resizes.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

#include "fetch_window_model.h"
#include "pxnet/blocksock.h"
#include "pxnet/textutil.h"
#include "scripted_peer.h"

using fetchwindow::TControl;
using fetchwindow::TRect;
using namespace pxtest::step;

namespace {

pxnet::TStringList LinesOf(std::initializer_list<std::string> Lines) {
  pxnet::TStringList List;
  for (const auto& Line : Lines) List.Add(Line);
  return List;
}

// PrintTo makes gtest show a failing case by its name instead of dumping its bytes. The name also
// becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct DecodeCase {
  const char* Name;
  std::string Bytes;
  std::u16string Text;
  friend void PrintTo(const DecodeCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class PageTextDecodes : public testing::TestWithParam<DecodeCase> {};

// The list has a single line, so no break enters the result and the comparison sees nothing but
// the decoding.
TEST_P(PageTextDecodes, OneReplacementPerMaximalInvalidPart) {
  EXPECT_EQ(fetchwindow::PageText(LinesOf({GetParam().Bytes}), u"\n"), GetParam().Text);
}

// A cut-off start that could still have become a character counts as one invalid part: E2 82
// before "z" gives one U+FFFD and the "z" survives. Where the second byte already rules the
// sequence out, each byte stands alone: after E0 only A0 to BF may follow, so E0 80 AF gives
// three. ED A0 (a surrogate) and F4 90 (past 10FFFF) break the same way. In C3 C3 A9 the second
// lead ends the first part and then starts a valid character. In new cases, no hex digit may
// directly follow a \x escape, or it is read into the escape.
INSTANTIATE_TEST_SUITE_P(
    Utf8, PageTextDecodes,
    testing::Values(
        DecodeCase{"ascii", "<p>hi</p>", u"<p>hi</p>"},
        DecodeCase{"two_three_and_four_bytes", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                   u"caf\u00E9 \u20AC \U0001F600"},
        DecodeCase{"stray_byte", "bad \xFF byte", u"bad \uFFFD byte"},
        DecodeCase{"lone_continuation", "a\x80z", u"a\uFFFDz"},
        DecodeCase{"cut_short_before_ascii", "\xE2\x82z", u"\uFFFDz"},
        DecodeCase{"cut_short_at_the_end", "z\xF0\x9F\x98", u"z\uFFFD"},
        DecodeCase{"overlong_two_bytes", "\xC0\xAF", u"\uFFFD\uFFFD"},
        DecodeCase{"overlong_three_bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"past_10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        DecodeCase{"largest_code_point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        DecodeCase{"lead_broken_by_a_lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"}),
    [](const testing::TestParamInfo<DecodeCase>& Info) { return std::string(Info.param.Name); });

// Breaks go between lines and not after the last: three lines give two breaks, which stand side by
// side around the empty middle line, and an empty list gives an empty text.
TEST(PageText, JoinsTheLinesWithTheGivenBreak) {
  const auto Lines = LinesOf({"first", "", "third"});
  EXPECT_EQ(fetchwindow::PageText(Lines, u"\n"), u"first\n\nthird");
  EXPECT_EQ(fetchwindow::PageText(Lines, u"\r\n"), u"first\r\n\r\nthird");
  EXPECT_EQ(fetchwindow::PageText(pxnet::TStringList(), u"\r\n"), u"");
}

class FetchPageText : public testing::Test {
 protected:
  // Runs once before the first test of the suite, so the net modules are started before a fetch
  // needs them.
  static void SetUpTestSuite() { pxnet::EnsureNetModules(); }
};

// Any completed exchange gives the body, whatever its status; lines end
// as the text box wants them.
TEST_F(FetchPageText, CompletedExchangeGivesTheBody) {
  // Holds each kind of line end once: CR LF, a lone CR and a lone LF. The pair must count as one
  // break, so four lines come out, joined by three breaks.
  const std::string Body = "<h1>Not here</h1>\r\nsecond\rthird\nlast";
  // The peer answers only after the blank line that ends the request head, and Content-Length is
  // computed from Body, so the text can be changed without breaking the exchange.
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"),
                              Send("HTTP/1.0 404 Not Found\r\nContent-Length: " +
                                   std::to_string(Body.size()) + "\r\n\r\n" + Body),
                              Close()}});
  const auto Page = fetchwindow::FetchPageText(Peer.Url("/missing"), u"\r\n");
  // ASSERT stops the test here, because the next line dereferences the optional.
  ASSERT_TRUE(Page.has_value());
  EXPECT_EQ(*Page, u"<h1>Not here</h1>\r\nsecond\r\nthird\r\nlast");
  // rfind with position 0 can match only at the start, so a result of 0 means the request begins
  // with this line.
  EXPECT_EQ(Peer.Received(0).rfind("GET /missing HTTP/1.0\r\n", 0), 0u) << Peer.Received(0);
  EXPECT_STREQ(fetchwindow::FetchReport(true), "Success");
}

// The peer takes the whole request and closes without a reply. One accepted connection shows that
// the fetch got as far as the peer and did not try again.
TEST_F(FetchPageText, BrokenExchangeGivesNothing) {
  pxtest::ScriptedPeer Peer({{RecvUntil("\r\n\r\n"), Close()}});
  EXPECT_FALSE(fetchwindow::FetchPageText(Peer.Url("/"), u"\n").has_value());
  EXPECT_EQ(Peer.Accepts(), 1);
  EXPECT_STREQ(fetchwindow::FetchReport(false), "Fetch failed");
}

// Expected lists only the controls a case is about; the others are not compared.
struct LayoutCase {
  const char* Name;
  int Width, Height;
  std::map<TControl, int> TextWidths;  // labels not named need less than designed
  std::map<TControl, TRect> Expected;
  friend void PrintTo(const LayoutCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class Layout : public testing::TestWithParam<LayoutCase> {};

TEST_P(Layout, ControlsFollowTheClientArea) {
  const LayoutCase& Case = GetParam();
  // Stands in for measuring text in a font. 10 is below the designed width of every label, the
  // narrowest being 69, so labels not named keep their designed width.
  const auto Bounds = fetchwindow::LayOut(Case.Width, Case.Height, [&](TControl Label) {
    const auto Found = Case.TextWidths.find(Label);
    return Found == Case.TextWidths.end() ? 10 : Found->second;
  });
  for (const auto& [Control, Rect] : Case.Expected) {
    // The result is indexed by the enum's value, so its order must be that of TControl.
    const TRect& Got = Bounds[static_cast<std::size_t>(Control)];
    EXPECT_EQ(Got, Rect) << fetchwindow::DesignOf(Control).Name << " at " << Got.Left << ","
                         << Got.Top << " " << Got.Width << "x" << Got.Height;
  }
}

// Differences from the designed 675 x 479 go to the right and bottom edges. At 900 x 700, 225 and
// 221 are added: buQuit moves from 626 to 851 and the page grows from 667 x 323 to 892 x 544. At
// 10 x 100, buQuit lands at 626 - 665 = -39, while sizes stop at 0: eURL would be 663 - 665 = -2.
// A label 120 wide pushes laErrorReport to 8 + 120 + 3 = 131.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Layout,
    testing::Values(
        LayoutCase{"as_designed",
                   675,
                   479,
                   {},
                   {{TControl::buFetch, {8, 8, 75, 25}},
                    {TControl::buQuit, {626, 8, 45, 25}},
                    {TControl::eURL, {8, 36, 663, 23}},
                    {TControl::laTxtNoHTTPS, {8, 61, 198, 15}},
                    {TControl::laTxtNoHTTPS2, {44, 78, 144, 15}},
                    {TControl::laTxtNoHTTPS3, {8, 95, 312, 15}},
                    {TControl::laTxtErrorReport, {8, 128, 91, 15}},
                    {TControl::laErrorReport, {102, 128, 69, 15}},
                    {TControl::meDisplayPage, {4, 152, 667, 323}}}},
        LayoutCase{"enlarged",
                   900,
                   700,
                   {},
                   {{TControl::buFetch, {8, 8, 75, 25}},
                    {TControl::buQuit, {851, 8, 45, 25}},
                    {TControl::eURL, {8, 36, 888, 23}},
                    {TControl::meDisplayPage, {4, 152, 892, 544}}}},
        LayoutCase{"smaller_than_the_fixed_controls",
                   10,
                   100,
                   {},
                   {{TControl::buQuit, {-39, 8, 45, 25}},
                    {TControl::eURL, {8, 36, 0, 23}},
                    {TControl::meDisplayPage, {4, 152, 2, 0}}}},
        LayoutCase{"labels_widen_for_their_text",
                   675,
                   479,
                   {{TControl::laTxtErrorReport, 120}, {TControl::laTxtNoHTTPS3, 400}},
                   {{TControl::laTxtErrorReport, {8, 128, 120, 15}},
                    {TControl::laErrorReport, {131, 128, 69, 15}},
                    {TControl::laTxtNoHTTPS3, {8, 95, 400, 15}},
                    {TControl::laTxtNoHTTPS, {8, 61, 198, 15}}}}),
    [](const testing::TestParamInfo<LayoutCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
