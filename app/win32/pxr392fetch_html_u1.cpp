#include "pxr392fetch_html_u1.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include "control_ids.h"
#include "wide_text.h"

Tpxr392fetch_html_f1* pxr392fetch_html_f1 = nullptr;

namespace {

using fetchwindow::TControl;
using fetchwindow::TControlKind;

const wchar_t* const cWindowClass = L"Tpxr392fetch_html_f1";
// The character Ctrl+A types.
constexpr WPARAM cCtrlA = 0x01;

// The fields that hold the controls, indexed by TControl.
constexpr std::array<HWND Tpxr392fetch_html_f1::*, fetchwindow::cControlCount> cFields = {
    &Tpxr392fetch_html_f1::buFetch,       &Tpxr392fetch_html_f1::eURL,
    &Tpxr392fetch_html_f1::laTxtNoHTTPS2, &Tpxr392fetch_html_f1::laTxtNoHTTPS,
    &Tpxr392fetch_html_f1::laTxtErrorReport, &Tpxr392fetch_html_f1::laErrorReport,
    &Tpxr392fetch_html_f1::laTxtNoHTTPS3, &Tpxr392fetch_html_f1::meDisplayPage,
    &Tpxr392fetch_html_f1::buQuit};

// Shows the wait cursor for as long as it lives. The message loop does
// not run during a fetch, so nothing else sets the cursor meanwhile.
class TWaitCursor {
 public:
  TWaitCursor() : FPrevious(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~TWaitCursor() { SetCursor(FPrevious); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;

 private:
  HCURSOR FPrevious;
};

struct TControlClass {
  const wchar_t* ClassName;
  DWORD Style;
  DWORD ExStyle;
};

// The Win32 control that stands for each kind. The text box shows each
// scroll bar only while its content needs it, and never wraps lines.
TControlClass ControlClassOf(TControlKind Kind) {
  switch (Kind) {
    case TControlKind::PushButton:
      return {L"BUTTON", BS_PUSHBUTTON, 0};
    case TControlKind::ToggleButton:
      return {L"BUTTON", BS_AUTOCHECKBOX | BS_PUSHLIKE, 0};
    case TControlKind::LineEdit:
      return {L"EDIT", ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
    case TControlKind::Label:
      return {L"STATIC", SS_LEFT | SS_NOPREFIX, 0};
    case TControlKind::TextBox:
      return {L"EDIT",
              ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | ES_NOHIDESEL | WS_HSCROLL | WS_VSCROLL,
              WS_EX_CLIENTEDGE};
  }
  return {L"STATIC", 0, 0};
}

// The edit control leaves an unneeded scroll bar on screen, disabled, once
// it has been shown; hide each bar whose range fits in its page, so that a
// bar shows only while the content needs it. The edit control shows a
// hidden bar again itself when its range grows past the page.
void FitScrollBars(HWND Box) {
  for (const auto& [Bar, Style] : {std::pair{SB_VERT, WS_VSCROLL}, std::pair{SB_HORZ, WS_HSCROLL}}) {
    SCROLLINFO Info{};
    Info.cbSize = sizeof(Info);
    Info.fMask = SIF_RANGE | SIF_PAGE;
    if (!GetScrollInfo(Box, Bar, &Info)) continue;
    const bool Needed = Info.nMax - std::max(static_cast<int>(Info.nPage) - 1, 0) > Info.nMin;
    const bool Shown = (GetWindowLongW(Box, GWL_STYLE) & Style) != 0;
    if (Shown && !Needed) ShowScrollBar(Box, Bar, FALSE);
  }
}

bool TakesFocus(TControl Control) {
  const auto& Order = fetchwindow::cTabOrder;
  return std::find(Order.begin(), Order.end(), Control) != Order.end();
}

// The platform's font for dialogs and messages.
HFONT CreateMessageFont() {
  NONCLIENTMETRICSW Metrics{};
  Metrics.cbSize = sizeof(Metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0))
    return CreateFontIndirectW(&Metrics.lfMessageFont);
  return nullptr;
}

void RegisterWindowClass(HINSTANCE Instance, WNDPROC Procedure) {
  WNDCLASSEXW Existing{};
  Existing.cbSize = sizeof(Existing);
  if (GetClassInfoExW(Instance, cWindowClass, &Existing)) return;
  WNDCLASSEXW Class{};
  Class.cbSize = sizeof(Class);
  Class.lpfnWndProc = Procedure;
  Class.hInstance = Instance;
  Class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  Class.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  Class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  Class.lpszClassName = cWindowClass;
  RegisterClassExW(&Class);
}

// An exception that leaves a handler is reported and the program goes on,
// as the message loop's default handler does; it must not unwind through
// the system's code.
void ReportException(HWND Owner, const char* What) {
  MessageBoxW(Owner, fetchwindow::Utf8ToWide(What).c_str(), nullptr, MB_OK | MB_ICONERROR);
}

}  // namespace

Tpxr392fetch_html_f1::Tpxr392fetch_html_f1(HINSTANCE Instance) {
  pxr392fetch_html_f1 = this;
  RegisterWindowClass(Instance, &WindowProc);
  const fetchwindow::TRect& Design = fetchwindow::cWindowDesign;
  const DWORD Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  const DWORD ExStyle = WS_EX_CONTROLPARENT;
  RECT Outer = {0, 0, Design.Width, Design.Height};
  AdjustWindowRectEx(&Outer, Style, FALSE, ExStyle);
  CreateWindowExW(ExStyle, cWindowClass, L"pxr392fetch_html_f1", Style, Design.Left, Design.Top,
                  Outer.right - Outer.left, Outer.bottom - Outer.top, nullptr, nullptr, Instance,
                  this);
  if (FHandle == nullptr) return;
  CreateControls(Instance);
  FormCreate(FHandle);
  ApplyLayout();
}

Tpxr392fetch_html_f1::~Tpxr392fetch_html_f1() {
  if (FHandle != nullptr) DestroyWindow(FHandle);
  if (FFont != nullptr) DeleteObject(FFont);
  if (pxr392fetch_html_f1 == this) pxr392fetch_html_f1 = nullptr;
}

void Tpxr392fetch_html_f1::Show(int CmdShow) {
  ShowWindow(FHandle, CmdShow);
  UpdateWindow(FHandle);
}

void Tpxr392fetch_html_f1::FormCreate(HWND /*Sender*/) {
  SetWindowTextW(laErrorReport, fetchwindow::Utf8ToWide(fetchwindow::cStatusAtStart).c_str());
  // A Win32 program has no application title apart from its windows'
  // captions, so there is none to empty.
  SetWindowTextW(pxr392fetch_html_f1->FHandle,
                 fetchwindow::Utf8ToWide(fetchwindow::cCaption).c_str());
}

void Tpxr392fetch_html_f1::buFetchClick(HWND /*Sender*/) { DoFetchPage(); }

void Tpxr392fetch_html_f1::buQuitChange(HWND /*Sender*/) { SendMessageW(FHandle, WM_CLOSE, 0, 0); }

void Tpxr392fetch_html_f1::DoFetchPage() {
  bool Fetched = false;
  {
    TWaitCursor Busy;
    Fetched = FetchFillReturnErrorCode();
  }
  sTmp = fetchwindow::FetchReport(Fetched);
  SetWindowTextW(laErrorReport, fetchwindow::Utf8ToWide(sTmp).c_str());
  ApplyLayout();
}

bool Tpxr392fetch_html_f1::FetchFillReturnErrorCode() {
  const std::string URL = fetchwindow::WideToUtf8(fetchwindow::WindowText(eURL));
  const auto Page = fetchwindow::FetchPageText(URL, u"\r\n");
  if (!Page) return false;
  const std::wstring Text(Page->begin(), Page->end());
  // The edit control widens its horizontal range as lines grow but narrows
  // it only when emptied; emptying it first fits the range to this page.
  SetWindowTextW(meDisplayPage, L"");
  SetWindowTextW(meDisplayPage, Text.c_str());
  return true;
}

HWND& Tpxr392fetch_html_f1::Control(TControl Id) { return this->*cFields[static_cast<std::size_t>(Id)]; }

// The controls are created in tab order, since dialog navigation follows
// the order of creation; the labels, which take no focus, come last.
void Tpxr392fetch_html_f1::CreateControls(HINSTANCE Instance) {
  FFont = CreateMessageFont();
  HFONT Font = FFont != nullptr ? FFont : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  std::vector<TControl> Order(fetchwindow::cTabOrder.begin(), fetchwindow::cTabOrder.end());
  for (const auto& Design : fetchwindow::cControls)
    if (!TakesFocus(Design.Id)) Order.push_back(Design.Id);

  for (TControl Id : Order) {
    const fetchwindow::TControlDesign& Design = fetchwindow::DesignOf(Id);
    const TControlClass Class = ControlClassOf(Design.Kind);
    const DWORD Style = WS_CHILD | WS_VISIBLE | Class.Style | (TakesFocus(Id) ? WS_TABSTOP : 0);
    HWND Created = CreateWindowExW(
        Class.ExStyle, Class.ClassName, fetchwindow::Utf8ToWide(Design.Text).c_str(), Style,
        Design.Bounds.Left, Design.Bounds.Top, Design.Bounds.Width, Design.Bounds.Height, FHandle,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(fetchwindow::ControlId(Id))), Instance, nullptr);
    SendMessageW(Created, WM_SETFONT, reinterpret_cast<WPARAM>(Font), FALSE);
    Control(Id) = Created;
  }
  // A page of any size fits the text box (the default limit is 32 KB).
  SendMessageW(meDisplayPage, EM_SETLIMITTEXT, 0, 0);
  for (HWND Subclassed : {eURL, meDisplayPage, buFetch})
    SetWindowSubclass(Subclassed, &ControlProc, 0, reinterpret_cast<DWORD_PTR>(this));
  FitScrollBars(meDisplayPage);
}

int Tpxr392fetch_html_f1::TextWidth(HWND Label) const {
  const std::wstring Text = fetchwindow::WindowText(Label);
  HDC Context = GetDC(Label);
  HGDIOBJ Previous = SelectObject(Context, reinterpret_cast<HGDIOBJ>(SendMessageW(Label, WM_GETFONT, 0, 0)));
  SIZE Size{};
  GetTextExtentPoint32W(Context, Text.c_str(), static_cast<int>(Text.size()), &Size);
  SelectObject(Context, Previous);
  ReleaseDC(Label, Context);
  return Size.cx;
}

void Tpxr392fetch_html_f1::ApplyLayout() {
  if (buQuit == nullptr) return;  // sizes sent while the window is being created
  RECT Client{};
  GetClientRect(FHandle, &Client);
  const auto Bounds = fetchwindow::LayOut(Client.right, Client.bottom, [this](TControl Label) {
    return TextWidth(Control(Label));
  });
  HDWP Moves = BeginDeferWindowPos(static_cast<int>(Bounds.size()));
  for (std::size_t I = 0; I < Bounds.size() && Moves != nullptr; ++I) {
    const fetchwindow::TRect& R = Bounds[I];
    Moves = DeferWindowPos(Moves, Control(static_cast<TControl>(I)), nullptr, R.Left, R.Top,
                           R.Width, R.Height, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (Moves != nullptr) EndDeferWindowPos(Moves);
}

// The text box holds the focus when the window opens.
void Tpxr392fetch_html_f1::RestoreFocus() {
  SetFocus(IsChild(FHandle, FFocusOnDeactivate) ? FFocusOnDeactivate : meDisplayPage);
}

LRESULT Tpxr392fetch_html_f1::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_COMMAND:
      if (HIWORD(WParam) == BN_CLICKED && LParam != 0) {
        const auto From = reinterpret_cast<HWND>(LParam);
        if (From == buFetch) buFetchClick(buFetch);
        if (From == buQuit) buQuitChange(buQuit);
      }
      return 0;
    case WM_SIZE:
      if (WParam != SIZE_MINIMIZED) ApplyLayout();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(WParam) == WA_INACTIVE)
        FFocusOnDeactivate = GetFocus();
      else if (!HIWORD(WParam))  // not minimized
        RestoreFocus();
      return 0;
    case WM_SETFOCUS:
      RestoreFocus();
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      for (auto Field : cFields) this->*Field = nullptr;
      FHandle = nullptr;
      break;
  }
  return DefWindowProcW(FHandle, Message, WParam, LParam);
}

LRESULT Tpxr392fetch_html_f1::HandleControlMessage(HWND Control, UINT Message, WPARAM WParam,
                                                   LPARAM LParam) {
  // Ctrl+A (the character it types) selects all the text, as in the other
  // window; the edit control would only beep.
  if ((Control == eURL || Control == meDisplayPage) && Message == WM_CHAR && WParam == cCtrlA) {
    SendMessageW(Control, EM_SETSEL, 0, -1);
    return 0;
  }
  if (Control == buFetch && Message == WM_KILLFOCUS) {
    // A focused push button shows the thick frame of the default button;
    // no button stays the default once the focus has left it.
    if (GetWindowLongW(Control, GWL_STYLE) & BS_DEFPUSHBUTTON)
      SendMessageW(Control, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    return DefSubclassProc(Control, Message, WParam, LParam);
  }
  if (Control == eURL && Message == WM_KILLFOCUS) {
    const LRESULT Result = DefSubclassProc(Control, Message, WParam, LParam);
    // Leaving the address box fetches only when the focus moves to another
    // control of this window, not when the window as a whole loses it.
    const auto Next = reinterpret_cast<HWND>(WParam);
    if (Next != nullptr && IsChild(FHandle, Next)) buFetchClick(eURL);
    return Result;
  }
  if (Control == meDisplayPage && Message != WM_GETDLGCODE && Message != WM_NCDESTROY) {
    // Any message may have changed the text or the size; hiding a bar
    // resizes the box, which comes back here.
    const LRESULT Result = DefSubclassProc(Control, Message, WParam, LParam);
    if (!FFittingScrollBars) {
      FFittingScrollBars = true;
      FitScrollBars(Control);
      FFittingScrollBars = false;
    }
    return Result;
  }
  if (Control == meDisplayPage && Message == WM_GETDLGCODE) {
    // Tab moves the focus on instead of being typed into the text box, and
    // reaching the box by Tab leaves its selection as it was instead of
    // selecting all of the page.
    const LRESULT Wanted = DefSubclassProc(Control, Message, WParam, LParam) & ~DLGC_HASSETSEL;
    const auto* Key = reinterpret_cast<const MSG*>(LParam);
    if (Key != nullptr && Key->message == WM_KEYDOWN && Key->wParam == VK_TAB)
      return Wanted & ~(DLGC_WANTTAB | DLGC_WANTALLKEYS | DLGC_WANTMESSAGE);
    return Wanted;
  }
  if (Message == WM_NCDESTROY) RemoveWindowSubclass(Control, &ControlProc, 0);
  return DefSubclassProc(Control, Message, WParam, LParam);
}

LRESULT CALLBACK Tpxr392fetch_html_f1::WindowProc(HWND Window, UINT Message, WPARAM WParam,
                                                  LPARAM LParam) {
  if (Message == WM_NCCREATE) {
    auto* Self = static_cast<Tpxr392fetch_html_f1*>(
        reinterpret_cast<CREATESTRUCTW*>(LParam)->lpCreateParams);
    Self->FHandle = Window;
    SetWindowLongPtrW(Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(Self));
  }
  auto* Self = reinterpret_cast<Tpxr392fetch_html_f1*>(GetWindowLongPtrW(Window, GWLP_USERDATA));
  if (Self == nullptr) return DefWindowProcW(Window, Message, WParam, LParam);
  try {
    return Self->HandleMessage(Message, WParam, LParam);
  } catch (const std::exception& Error) {
    ReportException(Window, Error.what());
  }
  return 0;
}

LRESULT CALLBACK Tpxr392fetch_html_f1::ControlProc(HWND Control, UINT Message, WPARAM WParam,
                                                   LPARAM LParam, UINT_PTR /*SubclassId*/,
                                                   DWORD_PTR Self) {
  auto* Window = reinterpret_cast<Tpxr392fetch_html_f1*>(Self);
  try {
    return Window->HandleControlMessage(Control, Message, WParam, LParam);
  } catch (const std::exception& Error) {
    ReportException(GetParent(Control), Error.what());
  }
  return 0;
}
