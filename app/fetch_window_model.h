// The fetch window apart from any toolkit: its controls as designed
// (kind, place, size, text and tab order), the rules that move them when
// the window is resized, the fetch and the report of its outcome. The Qt
// window and the Win32 window are both built from this.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pxnet {
class TStringList;
}

namespace fetchwindow {

// Pixels at 96 dots per inch. Right() and Bottom() are the first column
// and row past the rectangle.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  int Right() const { return Left + Width; }
  int Bottom() const { return Top + Height; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

enum class TControlKind { PushButton, ToggleButton, LineEdit, Label, TextBox };

// The window's controls, in their declaration order.
enum class TControl {
  buFetch,
  eURL,
  laTxtNoHTTPS2,
  laTxtNoHTTPS,
  laTxtErrorReport,
  laErrorReport,
  laTxtNoHTTPS3,
  meDisplayPage,
  buQuit,
};
inline constexpr std::size_t cControlCount = 9;

struct TControlDesign {
  TControl Id;
  const char* Name;  // the field's name
  TControlKind Kind;
  TRect Bounds;      // within the client area
  const char* Text;  // UTF-8
};

// Every control as designed, indexed by TControl.
extern const std::array<TControlDesign, cControlCount> cControls;
const TControlDesign& DesignOf(TControl Control);

// The controls that take the focus, in tab order: the text box first, so
// that it holds the focus when the window opens. Labels take no focus.
inline constexpr std::array<TControl, 4> cTabOrder = {TControl::meDisplayPage, TControl::buQuit,
                                                      TControl::buFetch, TControl::eURL};

inline constexpr const char* cCaption = "PXR392- Simple HTML fetch. Vers: 17 Jul 2022, 19:00";
// Left and top of the window's outer edge; width and height of its
// client area.
inline constexpr TRect cWindowDesign = {171, 66, 675, 479};

// Starts the network modules the fetch needs; returns why they could not
// start, or an empty text.
std::string StartNetModules();

// The status beside "Fetch successful?" from creation until the first
// fetch.
inline constexpr const char* cStatusAtStart = "----";
// The status after a fetch: "Success" when the exchange with the server
// completed (whatever its HTTP status), else "Fetch failed".
const char* FetchReport(bool Fetched);

// Fetches Url as typed (no trimming, no check). When the exchange
// completes, returns the response body as text for a text box whose
// lines break with LineBreak; otherwise nothing.
std::optional<std::u16string> FetchPageText(const std::string& Url, std::u16string_view LineBreak);

// The lines joined with LineBreak and decoded from UTF-8; each byte
// sequence that is not UTF-8 becomes one U+FFFD per maximal invalid part.
std::u16string PageText(const pxnet::TStringList& Lines, std::u16string_view LineBreak);

// The width a label's text needs in the platform's font.
using TTextWidth = std::function<int(TControl Label)>;

// Where every control goes (indexed by TControl) in a client area of
// ClientWidth x ClientHeight. Labels keep their designed width unless
// their text needs more, and the status follows "Fetch successful?";
// "Quit" keeps its distance to the right edge, the address box widens and
// the text box grows in both directions with the window.
std::array<TRect, cControlCount> LayOut(int ClientWidth, int ClientHeight,
                                        const TTextWidth& NeededWidth);

}  // namespace fetchwindow
