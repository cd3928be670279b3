/*
 * Holds everything about the window that needs no toolkit: a compile-time table of control
 * designs, the fetch with its conversion to UTF-16, and the resize arithmetic. For a fetch, the
 * network library fills a list of lines, which are then joined and decoded into a single string
 * for the text box. Layout starts again from the design table on each call and keeps nothing in
 * between, so repeated resizing cannot accumulate drift. The network modules are to be started
 * before the first fetch.
 */
#include "fetch_window_model.h"

#include <algorithm>

#include "pxnet/blocksock.h"
#include "pxnet/httpclient.h"
#include "pxnet/textutil.h"

namespace fetchwindow {

constexpr std::array<TControlDesign, cControlCount> cControls = {{
    {TControl::buFetch, "buFetch", TControlKind::PushButton, {8, 8, 75, 25}, "Fetch page"},
    {TControl::eURL, "eURL", TControlKind::LineEdit, {8, 36, 663, 23}, "example.com"},
    {TControl::laTxtNoHTTPS2, "laTxtNoHTTPS2", TControlKind::Label, {44, 78, 144, 15},
     "... but it should be possible."},
    {TControl::laTxtNoHTTPS, "laTxtNoHTTPS", TControlKind::Label, {8, 61, 198, 15},
     "N.B. This cannot fetch an HTTPS page"},
    {TControl::laTxtErrorReport, "laTxtErrorReport", TControlKind::Label, {8, 128, 91, 15},
     "Fetch successful?"},
    {TControl::laErrorReport, "laErrorReport", TControlKind::Label, {102, 128, 69, 15},
     "laErrorReport"},
    {TControl::laTxtNoHTTPS3, "laTxtNoHTTPS3", TControlKind::Label, {8, 95, 312, 15},
     "See https://developer.mozilla.org/en-US/docs/Web/HTTP/Overview"},
    {TControl::meDisplayPage, "meDisplayPage", TControlKind::TextBox, {4, 152, 667, 323},
     "meDisplayPage"},
    {TControl::buQuit, "buQuit", TControlKind::ToggleButton, {626, 8, 45, 25}, "Quit"},
}};

namespace {

// DesignOf uses the enum value as the array index, so two swapped rows would hand one control
// another's design; the assertion below stops the build instead. A row left out is caught too: the
// last entry would be zeroed, and its Id 0 is not its position.
constexpr bool IsIndexedById(const std::array<TControlDesign, cControlCount>& Controls) {
  for (std::size_t I = 0; I < Controls.size(); ++I)
    if (static_cast<std::size_t>(Controls[I].Id) != I) return false;
  return true;
}
static_assert(IsIndexedById(cControls), "cControls must be in declaration order");

// Distance kept between the anchored controls and the window's edges.
constexpr int cEdgeGap = 4;
// Distance between "Fetch successful?" and the status beside it.
constexpr int cStatusGap = 3;
constexpr char16_t cReplacement = 0xFFFD;

std::size_t Index(TControl Control) { return static_cast<std::size_t>(Control); }

void AppendCodePoint(char32_t Code, std::u16string& Out) {
  if (Code < 0x10000) {
    Out.push_back(static_cast<char16_t>(Code));
  } else {
    // Splits the 20 bits left after the subtraction into a surrogate pair. U+1F600 becomes 0xF600,
    // whose upper bits 0x3D give D83D and lower ten bits 0x200 give DE00.
    Code -= 0x10000;
    Out.push_back(static_cast<char16_t>(0xD800 + (Code >> 10)));
    Out.push_back(static_cast<char16_t>(0xDC00 + (Code & 0x3FF)));
  }
}

// Decodes UTF-8 as the Unicode standard recommends for ill-formed input:
// a lead byte with the continuation bytes that can still complete it is
// one maximal part, replaced by one U+FFFD; the byte that breaks it off
// starts over. Overlong forms, surrogates and values past U+10FFFF never
// begin a valid sequence.
void AppendUtf8(std::string_view Bytes, std::u16string& Out) {
  std::size_t I = 0;
  while (I < Bytes.size()) {
    const auto Lead = static_cast<unsigned char>(Bytes[I]);
    if (Lead < 0x80) {
      Out.push_back(Lead);
      ++I;
      continue;
    }
    int Following = 0;
    char32_t Code = 0;
    unsigned char Low = 0x80, High = 0xBF;  // the range of the next byte
    // C0 and C1 are left out because they could only encode values below 0x80. They end in the
    // last branch with F5 to FF and continuation bytes that have no lead.
    if (Lead >= 0xC2 && Lead <= 0xDF) {
      Following = 1;
      Code = Lead & 0x1F;
    } else if (Lead >= 0xE0 && Lead <= 0xEF) {
      Following = 2;
      Code = Lead & 0x0F;
      // E0 followed by 80 to 9F would encode a value below 0x800, and ED followed by A0 to BF a
      // surrogate, so the second byte gets a narrower range.
      if (Lead == 0xE0) Low = 0xA0;
      if (Lead == 0xED) High = 0x9F;
    } else if (Lead >= 0xF0 && Lead <= 0xF4) {
      Following = 3;
      Code = Lead & 0x07;
      // Likewise F0 80 to 8F would stay below 0x10000, and F4 90 or more would pass 0x10FFFF.
      if (Lead == 0xF0) Low = 0x90;
      if (Lead == 0xF4) High = 0x8F;
    } else {
      Out.push_back(cReplacement);
      ++I;
      continue;
    }
    std::size_t Next = I + 1;
    bool Complete = true;
    for (int K = 0; K < Following; ++K, ++Next) {
      const auto Byte = Next < Bytes.size() ? static_cast<unsigned char>(Bytes[Next]) : 0;
      if (Next >= Bytes.size() || Byte < Low || Byte > High) {
        Complete = false;
        break;
      }
      Code = (Code << 6) | (Byte & 0x3F);
      // The narrowed range holds for the second byte only; later ones may be any continuation
      // byte.
      Low = 0x80;
      High = 0xBF;
    }
    if (Complete)
      AppendCodePoint(Code, Out);
    else
      Out.push_back(cReplacement);
    // Next stands on the byte that broke the sequence, so that byte is read again as a lead: E2 82
    // 41 gives one U+FFFD and then "A". It is at least I + 1, so the loop always advances.
    I = Next;
  }
}

}  // namespace

const TControlDesign& DesignOf(TControl Control) { return cControls[Index(Control)]; }

// Only ESocketError becomes a message; other exceptions pass to the caller.
std::string StartNetModules() {
  try {
    pxnet::EnsureNetModules();
  } catch (const pxnet::ESocketError& Error) {
    return Error.what();
  }
  return {};
}

const char* FetchReport(bool Fetched) { return Fetched ? "Success" : "Fetch failed"; }

std::optional<std::u16string> FetchPageText(const std::string& Url,
                                            std::u16string_view LineBreak) {
  pxnet::TStringList Lines;
  // A failed exchange gives nullopt, which callers can tell from a completed one with an empty
  // body, an empty string.
  if (!pxnet::HttpGetText(Url, Lines)) return std::nullopt;
  return PageText(Lines, LineBreak);
}

// One buffer sized for the whole page (most bytes of a page are ASCII),
// so that a page of many megabytes loads quickly.
std::u16string PageText(const pxnet::TStringList& Lines, std::u16string_view LineBreak) {
  const auto& All = Lines.Lines();
  // Counts a UTF-16 unit per byte, which is an upper bound: sequences of one to three bytes give
  // one unit and four bytes give two. The test for an empty list keeps size() - 1 from wrapping
  // around.
  std::size_t Size = All.empty() ? 0 : (All.size() - 1) * LineBreak.size();
  for (const auto& Line : All) Size += Line.size();
  std::u16string Text;
  Text.reserve(Size);
  for (std::size_t I = 0; I < All.size(); ++I) {
    if (I > 0) Text.append(LineBreak);
    AppendUtf8(All[I], Text);
  }
  return Text;
}

std::array<TRect, cControlCount> LayOut(int ClientWidth, int ClientHeight,
                                        const TTextWidth& NeededWidth) {
  std::array<TRect, cControlCount> Bounds;
  for (const TControlDesign& Control : cControls) {
    TRect& R = Bounds[Index(Control.Id)];
    R = Control.Bounds;
    if (Control.Kind == TControlKind::Label) R.Width = std::max(R.Width, NeededWidth(Control.Id));
  }
  // Has to follow the loop, since it needs the label's final width. As designed this is 8 + 91 + 3
  // = 102; a label that needs 110 puts the status at 121.
  Bounds[Index(TControl::laErrorReport)].Left =
      Bounds[Index(TControl::laTxtErrorReport)].Right() + cStatusGap;

  // At the designed client size of 675 x 479 these edges are 671 and 475 and reproduce the table:
  // "Quit" at 626, the address box 663 wide, the text box 667 x 323.
  const int Right = ClientWidth - cEdgeGap;
  const int Bottom = ClientHeight - cEdgeGap;
  TRect& Quit = Bounds[Index(TControl::buQuit)];
  Quit.Left = Right - Quit.Width;
  TRect& Address = Bounds[Index(TControl::eURL)];
  // A window narrower than the margins would give a negative width, so sizes stop at zero.
  Address.Width = std::max(0, Right - Address.Left);
  TRect& Page = Bounds[Index(TControl::meDisplayPage)];
  Page.Width = std::max(0, Right - Page.Left);
  Page.Height = std::max(0, Bottom - Page.Top);
  return Bounds;
}

}  // namespace fetchwindow
