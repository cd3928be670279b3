// The Win32 window driven from another process as a user's system would:
// the program is started, its window found by its caption, the address set
// and the buttons clicked with window messages, and the texts read back
// from the controls. The page comes from a server on 127.0.0.1.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control_ids.h"
#include "fetch_window_model.h"
#include "loopback_http_server.h"
#include "wide_text.h"
#if defined(PXTEST_TLS_DIR)
#include "library_tls_server.h"
#endif

using fetchwindow::TControl;
using fetchwindow::WindowText;

namespace {

// Generous bounds: Wine starts a program in a few seconds at most.
constexpr DWORD cStartLimitMs = 60000;
constexpr UINT cMessageLimitMs = 60000;
constexpr DWORD cExitLimitMs = 30000;

std::string Response(const std::string& StatusLine, const std::string& Body) {
  return StatusLine + "\r\nContent-Type: text/html\r\nContent-Length: " +
         std::to_string(Body.size()) + "\r\n\r\n" + Body;
}

// The window program sits in the build tree at a fixed place relative to
// this test program.
std::wstring WindowProgram() {
  wchar_t Own[MAX_PATH];
  const DWORD Length = GetModuleFileNameW(nullptr, Own, MAX_PATH);
  std::wstring Path(Own, Length);
  Path.resize(Path.find_last_of(L"\\/") + 1);
  return Path + fetchwindow::Utf8ToWide(PXTEST_WINDOW_PROGRAM);
}

RECT ClientRectOf(HWND Control) {
  RECT Rect;
  GetWindowRect(Control, &Rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(Control), reinterpret_cast<POINT*>(&Rect), 2);
  return Rect;
}

fetchwindow::TRect ToRect(const RECT& R) {
  return {R.left, R.top, R.right - R.left, R.bottom - R.top};
}

std::string Describe(const fetchwindow::TRect& R) {
  return std::to_string(R.Left) + "," + std::to_string(R.Top) + " " + std::to_string(R.Width) +
         "x" + std::to_string(R.Height);
}

// One run of the window program, ended by the test at the latest.
class WindowProgramRun {
 public:
  WindowProgramRun() {
    std::wstring CommandLine = L"\"" + WindowProgram() + L"\"";
    STARTUPINFOW Startup{};
    Startup.cb = sizeof(Startup);
    if (!CreateProcessW(nullptr, CommandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &Startup, &FProcess)) {
      FError = "cannot start " + fetchwindow::WideToUtf8(CommandLine) + ": error " +
               std::to_string(GetLastError());
      return;
    }
    WaitForInputIdle(FProcess.hProcess, cStartLimitMs);
    const std::wstring Caption = fetchwindow::Utf8ToWide(fetchwindow::cCaption);
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cStartLimitMs);
    // Polls until the window is there, the program has ended or the
    // bound has passed.
    while (FWindow == nullptr && std::chrono::steady_clock::now() < Deadline) {
      HWND Found = FindWindowW(nullptr, Caption.c_str());
      DWORD Owner = 0;
      if (Found != nullptr) GetWindowThreadProcessId(Found, &Owner);
      if (Owner == FProcess.dwProcessId)
        FWindow = Found;
      else if (WaitForSingleObject(FProcess.hProcess, 50) == WAIT_OBJECT_0)
        break;
    }
    if (FWindow == nullptr) {
      DWORD Code = 0;
      FError = WaitForSingleObject(FProcess.hProcess, 0) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(FProcess.hProcess, &Code)
                   ? "the program ended with exit code " + std::to_string(Code) +
                         " before its window appeared"
                   : "no window with the caption appeared";
    }
  }

  ~WindowProgramRun() {
    if (FProcess.hProcess == nullptr) return;
    if (WaitForSingleObject(FProcess.hProcess, 0) == WAIT_TIMEOUT) {
      if (FWindow != nullptr) PostMessageW(FWindow, WM_CLOSE, 0, 0);
      if (WaitForSingleObject(FProcess.hProcess, cExitLimitMs) == WAIT_TIMEOUT)
        TerminateProcess(FProcess.hProcess, 1);
    }
    CloseHandle(FProcess.hThread);
    CloseHandle(FProcess.hProcess);
  }

  const std::string& Error() const { return FError; }
  HWND Window() const { return FWindow; }
  HWND Control(TControl Id) const { return GetDlgItem(FWindow, fetchwindow::ControlId(Id)); }
  std::string Text(TControl Id) const { return fetchwindow::WideToUtf8(WindowText(Control(Id))); }

  void SetText(TControl Id, const std::string& Text) const {
    const std::wstring Wide = fetchwindow::Utf8ToWide(Text);
    Send(Control(Id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Wide.c_str()));
  }

  // A click on a button: it takes the focus on the press and acts on the
  // release. Returns once the window has handled it.
  void Click(TControl Id) const { Send(Control(Id), BM_CLICK, 0, 0); }

  // The control that has the focus in the window's thread.
  HWND Focus() const {
    GUITHREADINFO Info{};
    Info.cbSize = sizeof(Info);
    GetGUIThreadInfo(FProcess.dwThreadId, &Info);
    return Info.hwndFocus;
  }

  // Gives a control the focus by a press and release of the mouse on it,
  // and waits until it has it.
  bool FocusByMouse(TControl Id) const {
    const HWND Target = Control(Id);
    PostMessageW(Target, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    PostMessageW(Target, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    return WaitFor([&] { return Focus() == Target; });
  }

  // A key pressed and released in the focused control, through the
  // window's message loop as the keyboard would deliver it. The window
  // handles it later: wait for what it does.
  void PressKey(WORD Key) const {
    const HWND Target = Focus();
    PostMessageW(Target, WM_KEYDOWN, Key, 1);
    PostMessageW(Target, WM_KEYUP, Key, static_cast<LPARAM>(0xC0000001));
  }

  // The selection of an edit control: first and past-the-end character.
  std::pair<int, int> Selection(TControl Id) const {
    const auto Packed = static_cast<DWORD>(SendMessageW(Control(Id), EM_GETSEL, 0, 0));
    return {LOWORD(Packed), HIWORD(Packed)};
  }

  bool WaitForFocus(TControl Id) const {
    return WaitFor([&] { return Focus() == Control(Id); });
  }

  // True when the program ended with exit code 0 within the bound.
  bool EndsCleanly() const {
    DWORD Code = 1;
    return WaitForSingleObject(FProcess.hProcess, cExitLimitMs) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(FProcess.hProcess, &Code) && Code == 0;
  }

  template <class Condition>
  static bool WaitFor(Condition Done) {
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cMessageLimitMs);
    while (!Done()) {
      if (std::chrono::steady_clock::now() > Deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  static void Send(HWND Target, UINT Message, WPARAM WParam, LPARAM LParam) {
    DWORD_PTR Result = 0;
    SendMessageTimeoutW(Target, Message, WParam, LParam, SMTO_NORMAL, cMessageLimitMs, &Result);
  }

  PROCESS_INFORMATION FProcess{};
  HWND FWindow = nullptr;
  std::string FError;
};

class Win32Window : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Run.Error(), ""); }
  WindowProgramRun Run;
};

TEST_F(Win32Window, StartsWithDesignTextsPlacesAndFocus) {
  EXPECT_EQ(fetchwindow::WideToUtf8(WindowText(Run.Window())),
            "PXR392- Simple HTML fetch. Vers: 17 Jul 2022, 19:00");
  EXPECT_EQ(Run.Text(TControl::laErrorReport), "----");
  EXPECT_EQ(Run.Text(TControl::meDisplayPage), "meDisplayPage");
  EXPECT_EQ(Run.Text(TControl::eURL), "example.com");
  EXPECT_EQ(Run.Text(TControl::buFetch), "Fetch page");
  EXPECT_EQ(Run.Text(TControl::buQuit), "Quit");
  EXPECT_EQ(Run.Text(TControl::laTxtErrorReport), "Fetch successful?");
  EXPECT_EQ(Run.Text(TControl::laTxtNoHTTPS), "N.B. This cannot fetch an HTTPS page");
  EXPECT_EQ(Run.Text(TControl::laTxtNoHTTPS2), "... but it should be possible.");
  EXPECT_EQ(Run.Text(TControl::laTxtNoHTTPS3).rfind("See https://", 0), 0u);

  RECT Outer, Client;
  GetWindowRect(Run.Window(), &Outer);
  GetClientRect(Run.Window(), &Client);
  EXPECT_EQ(Outer.left, 171);
  EXPECT_EQ(Outer.top, 66);
  EXPECT_EQ(Client.right, 675);
  EXPECT_EQ(Client.bottom, 479);

  EXPECT_EQ(Run.Focus(), Run.Control(TControl::meDisplayPage));
  const LONG QuitStyle = GetWindowLongW(Run.Control(TControl::buQuit), GWL_STYLE);
  EXPECT_EQ(QuitStyle & (BS_TYPEMASK | BS_PUSHLIKE), BS_AUTOCHECKBOX | BS_PUSHLIKE);
  const LONG BoxStyle = GetWindowLongW(Run.Control(TControl::meDisplayPage), GWL_STYLE);
  EXPECT_TRUE(BoxStyle & ES_MULTILINE);
  EXPECT_FALSE(BoxStyle & (WS_HSCROLL | WS_VSCROLL)) << "no scroll bar while the text fits";
}

TEST_F(Win32Window, TabOrderIsTextBoxQuitFetchAddress) {
  const TControl Order[] = {TControl::meDisplayPage, TControl::buQuit, TControl::buFetch,
                            TControl::eURL, TControl::meDisplayPage};
  for (std::size_t I = 1; I < std::size(Order); ++I)
    EXPECT_EQ(GetNextDlgTabItem(Run.Window(), Run.Control(Order[I - 1]), FALSE),
              Run.Control(Order[I]))
        << "after " << fetchwindow::DesignOf(Order[I - 1]).Name;
  for (TControl Label : {TControl::laTxtNoHTTPS, TControl::laTxtNoHTTPS2, TControl::laTxtNoHTTPS3,
                         TControl::laTxtErrorReport, TControl::laErrorReport})
    EXPECT_FALSE(GetWindowLongW(Run.Control(Label), GWL_STYLE) & WS_TABSTOP);
}

struct FetchCase {
  const char* Name;
  std::string Answer;
  std::string Shown;
  friend void PrintTo(const FetchCase& Case, std::ostream* Out) { *Out << Case.Name; }
};

class Win32WindowFetch : public Win32Window, public testing::WithParamInterface<FetchCase> {};

TEST_P(Win32WindowFetch, ShowsTheBodyAndSuccess) {
  pxtest::LoopbackHttpServer Server({GetParam().Answer});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/page"));

  Run.Click(TControl::buFetch);

  EXPECT_EQ(Server.Accepts(), 1);
  EXPECT_EQ(Server.Request(0).rfind("GET /page HTTP/1.0\r\n", 0), 0u) << Server.Request(0);
  EXPECT_EQ(Run.Text(TControl::laErrorReport), "Success");
  EXPECT_EQ(Run.Text(TControl::meDisplayPage), GetParam().Shown);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, Win32WindowFetch,
    testing::Values(
        FetchCase{"page", Response("HTTP/1.0 200 OK", "<html>\n<p>hi</p>\r\n</html>\r\n"),
                  "<html>\r\n<p>hi</p>\r\n</html>"},
        FetchCase{"error_status_shows_its_page",
                  Response("HTTP/1.0 404 Not Found", "<h1>Not here</h1>"), "<h1>Not here</h1>"},
        FetchCase{"utf8_and_bad_bytes", Response("HTTP/1.0 200 OK", "caf\xC3\xA9\rbad \xFF byte"),
                  "caf\xC3\xA9\r\nbad \xEF\xBF\xBD byte"}),
    [](const testing::TestParamInfo<FetchCase>& Info) { return std::string(Info.param.Name); });

TEST_F(Win32Window, FailedFetchKeepsThePreviousPage) {
  pxtest::LoopbackHttpServer Server({Response("HTTP/1.0 200 OK", "kept page")});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/"));
  Run.Click(TControl::buFetch);
  ASSERT_EQ(Run.Text(TControl::laErrorReport), "Success");

  Run.Click(TControl::buFetch);  // the server now refuses connections

  EXPECT_EQ(Server.Accepts(), 1);
  EXPECT_EQ(Run.Text(TControl::laErrorReport), "Fetch failed");
  EXPECT_EQ(Run.Text(TControl::meDisplayPage), "kept page");
}

// A page wider and longer than the text box brings both scroll bars; a
// page that fits takes them away again.
TEST_F(Win32Window, ScrollBarsShowOnlyWhileThePageNeedsThem) {
  std::string Page, Shown;
  for (int Line = 0; Line < 300; ++Line) {
    const std::string Text = "<p>line " + std::to_string(Line) + " " + std::string(300, 'x') + "</p>";
    Page += Text + "\n";
    Shown += (Line > 0 ? "\r\n" : "") + Text;
  }
  pxtest::LoopbackHttpServer Server(
      {Response("HTTP/1.0 200 OK", Page), Response("HTTP/1.0 200 OK", "short")});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/large.html"));
  const HWND Box = Run.Control(TControl::meDisplayPage);

  Run.Click(TControl::buFetch);

  ASSERT_EQ(Run.Text(TControl::laErrorReport), "Success");
  EXPECT_EQ(Run.Text(TControl::meDisplayPage), Shown);
  EXPECT_EQ(GetWindowLongW(Box, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), WS_HSCROLL | WS_VSCROLL);

  Run.Click(TControl::buFetch);

  ASSERT_EQ(Run.Text(TControl::meDisplayPage), "short");
  EXPECT_EQ(GetWindowLongW(Box, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
}

// Leaving the address box for another control fetches; a click on "Fetch
// page" then fetches again, so the status tells the second outcome.
TEST_F(Win32Window, ClickOnFetchWhileAddressHasFocusFetchesTwice) {
  pxtest::LoopbackHttpServer Server({Response("HTTP/1.0 200 OK", "first page"), ""});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/"));
  ASSERT_TRUE(Run.FocusByMouse(TControl::eURL));
  EXPECT_EQ(Server.Accepts(), 0);

  Run.Click(TControl::buFetch);

  EXPECT_EQ(Server.Accepts(), 2);
  EXPECT_EQ(Run.Text(TControl::meDisplayPage), "first page");
  EXPECT_EQ(Run.Text(TControl::laErrorReport), "Fetch failed");
}

TEST_F(Win32Window, TabOutOfTheAddressFetchesOnce) {
  pxtest::LoopbackHttpServer Server({Response("HTTP/1.0 200 OK", "left by tab")});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/"));
  ASSERT_TRUE(Run.FocusByMouse(TControl::eURL));

  Run.PressKey(VK_TAB);

  ASSERT_TRUE(Run.WaitForFocus(TControl::meDisplayPage));
  // Read through the window, so only once the fetch is over.
  EXPECT_EQ(Run.Text(TControl::laErrorReport), "Success");
  EXPECT_EQ(Server.Accepts(), 1);
  EXPECT_EQ(Run.Text(TControl::meDisplayPage), "left by tab");
}

// Reaching the text box by Tab leaves its text unselected (the edit
// control's own answer would have all of it selected). Here the fetch on
// leaving the address fails, so the page stays as it was.
TEST_F(Win32Window, TabIntoTheTextBoxSelectsNothing) {
  pxtest::LoopbackHttpServer Server({""});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::meDisplayPage, "a page to leave unselected");
  Run.SetText(TControl::eURL, Server.Url("/"));
  ASSERT_TRUE(Run.FocusByMouse(TControl::eURL));

  Run.PressKey(VK_TAB);

  ASSERT_TRUE(Run.WaitForFocus(TControl::meDisplayPage));
  ASSERT_EQ(Run.Text(TControl::laErrorReport), "Fetch failed");
  const auto [First, End] = Run.Selection(TControl::meDisplayPage);
  EXPECT_EQ(First, End) << "selected from " << First << " to " << End;
}

// Ctrl+A selects all the text of the address box and of the text box.
TEST_F(Win32Window, CtrlASelectsAllTheText) {
  for (const TControl Box : {TControl::eURL, TControl::meDisplayPage}) {
    SCOPED_TRACE(fetchwindow::DesignOf(Box).Name);
    const std::string Text = "http://127.0.0.1:9/some/text";
    Run.SetText(Box, Text);
    SendMessageW(Run.Control(Box), EM_SETSEL, 3, 3);
    ASSERT_EQ(Run.Selection(Box), std::make_pair(3, 3));

    // The character the keyboard's Ctrl+A types.
    PostMessageW(Run.Control(Box), WM_CHAR, 0x01, 1);

    const std::pair<int, int> All{0, static_cast<int>(Text.size())};
    EXPECT_TRUE(WindowProgramRun::WaitFor([&] { return Run.Selection(Box) == All; }))
        << Run.Selection(Box).first << "-" << Run.Selection(Box).second;
    EXPECT_EQ(Run.Text(Box), Text);
  }
}

// Tabbing onto "Fetch page" makes it look like the default button (the
// thick frame); once the focus has moved on by the mouse, it no longer
// does.
TEST_F(Win32Window, FetchPageLosesTheDefaultFrameWithTheFocus) {
  const HWND Fetch = Run.Control(TControl::buFetch);
  Run.PressKey(VK_TAB);  // from the text box to "Quit"
  ASSERT_TRUE(Run.WaitForFocus(TControl::buQuit));
  Run.PressKey(VK_TAB);
  ASSERT_TRUE(Run.WaitForFocus(TControl::buFetch));

  ASSERT_TRUE(Run.FocusByMouse(TControl::meDisplayPage));

  EXPECT_EQ(GetWindowLongW(Fetch, GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  EXPECT_EQ(Run.Text(TControl::laErrorReport), "----") << "nothing was fetched";
}

// A page of megabytes appears whole.
TEST_F(Win32Window, APageOfMegabytesAppearsWhole) {
  std::string Page, Shown;
  for (int Line = 0; Page.size() < 3 * 1024 * 1024; ++Line) {
    const std::string Text = "<tr><td>" + std::to_string(Line) + "</td><td>" + std::string(80, 'w') +
                             "</td></tr>";
    Page += Text + "\n";
    Shown += (Line > 0 ? "\r\n" : "") + Text;
  }
  pxtest::LoopbackHttpServer Server({Response("HTTP/1.0 200 OK", Page)});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/large.html"));

  Run.Click(TControl::buFetch);

  ASSERT_EQ(Run.Text(TControl::laErrorReport), "Success");
  EXPECT_TRUE(Run.Text(TControl::meDisplayPage) == Shown);
}

// Another window taking the activation leaves the address box too, but
// not for a control of this window: no fetch.
TEST_F(Win32Window, AnotherWindowActivatedFetchesNothing) {
  pxtest::LoopbackHttpServer Server({Response("HTTP/1.0 200 OK", "must not be fetched")});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/"));
  ASSERT_TRUE(Run.FocusByMouse(TControl::eURL));

  HWND Other = CreateWindowExW(0, L"STATIC", L"another window", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                               nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(Other, nullptr);
  SetForegroundWindow(Other);
  const bool Left = WindowProgramRun::WaitFor([&] {
    MSG Message;  // this thread's window must answer the system's messages
    while (PeekMessageW(&Message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&Message);
    return Run.Focus() != Run.Control(TControl::eURL);
  });
  DestroyWindow(Other);

  ASSERT_TRUE(Left);
  EXPECT_EQ(Run.Text(TControl::laErrorReport), "----");
  EXPECT_EQ(Server.Accepts(), 0);
  EXPECT_EQ(Run.Text(TControl::meDisplayPage), "meDisplayPage");
}

// "Quit" while the address box has the focus: leaving the box fetches,
// then the window closes and the program ends.
TEST_F(Win32Window, QuitFetchesOnLeavingTheAddressThenEndsTheProgram) {
  pxtest::LoopbackHttpServer Server({Response("HTTP/1.0 200 OK", "fetched on the way out")});
  ASSERT_EQ(Server.Error(), "");
  Run.SetText(TControl::eURL, Server.Url("/"));
  ASSERT_TRUE(Run.FocusByMouse(TControl::eURL));

  Run.Click(TControl::buQuit);

  EXPECT_TRUE(Run.EndsCleanly());
  EXPECT_EQ(Server.Accepts(), 1);
  EXPECT_FALSE(IsWindow(Run.Window()));
}

TEST_F(Win32Window, QuitFromTheKeyboardEndsTheProgram) {
  Run.PressKey(VK_TAB);  // from the text box to "Quit"
  ASSERT_TRUE(Run.WaitForFocus(TControl::buQuit));
  Run.PressKey(VK_SPACE);
  EXPECT_TRUE(Run.EndsCleanly());
}

TEST_F(Win32Window, ControlsFollowTheWindowSize) {
  const HWND Window = Run.Window();
  RECT Outer = {0, 0, 900, 700};
  AdjustWindowRectEx(&Outer, static_cast<DWORD>(GetWindowLongW(Window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(Window, GWL_EXSTYLE)));
  SetWindowPos(Window, nullptr, 0, 0, Outer.right - Outer.left, Outer.bottom - Outer.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(WindowProgramRun::WaitFor([&] {
    RECT Client;
    GetClientRect(Window, &Client);
    return Client.right == 900 && Client.bottom == 700;
  }));

  const struct {
    TControl Control;
    fetchwindow::TRect Expected;
  } Anchored[] = {{TControl::buFetch, {8, 8, 75, 25}},
                  {TControl::buQuit, {851, 8, 45, 25}},
                  {TControl::eURL, {8, 36, 888, 23}},
                  {TControl::meDisplayPage, {4, 152, 892, 544}}};
  for (const auto& [Control, Expected] : Anchored) {
    const auto Got = ToRect(ClientRectOf(Run.Control(Control)));
    EXPECT_EQ(Got, Expected) << fetchwindow::DesignOf(Control).Name << " at " << Describe(Got);
  }
  // Labels stay where designed and at least as wide; the status keeps 3
  // pixels after "Fetch successful?".
  const struct {
    TControl Control;
    fetchwindow::TRect Designed;
  } Labels[] = {{TControl::laTxtNoHTTPS, {8, 61, 198, 15}},
                {TControl::laTxtNoHTTPS2, {44, 78, 144, 15}},
                {TControl::laTxtNoHTTPS3, {8, 95, 312, 15}},
                {TControl::laTxtErrorReport, {8, 128, 91, 15}}};
  for (const auto& [Label, Designed] : Labels) {
    const auto Got = ToRect(ClientRectOf(Run.Control(Label)));
    EXPECT_TRUE(Got.Left == Designed.Left && Got.Top == Designed.Top &&
                Got.Height == Designed.Height && Got.Width >= Designed.Width)
        << fetchwindow::DesignOf(Label).Name << " at " << Describe(Got);
  }
  const auto Label = ToRect(ClientRectOf(Run.Control(TControl::laTxtErrorReport)));
  const auto Status = ToRect(ClientRectOf(Run.Control(TControl::laErrorReport)));
  EXPECT_EQ(Status.Left, Label.Right() + 3);
  EXPECT_EQ(Status.Top, 128);
}

#if defined(PXTEST_TLS_DIR)
// With OpenSSL's DLLs beside the window: the test CA trusted as a user
// would trust it, through SSL_CERT_FILE (read by OpenSSL's default verify
// paths), which the window program inherits.
std::string Material(const std::string& Name) { return std::string(PXTEST_TLS_DIR) + "/" + Name; }

class TrustTestCa {
 public:
  TrustTestCa() { SetEnvironmentVariableA("SSL_CERT_FILE", Material("ca.pem").c_str()); }
  ~TrustTestCa() { SetEnvironmentVariableA("SSL_CERT_FILE", nullptr); }
  TrustTestCa(const TrustTestCa&) = delete;
  TrustTestCa& operator=(const TrustTestCa&) = delete;
};

class Win32WindowHttps : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Run.Error(), ""); }
  TrustTestCa Trust;
  WindowProgramRun Run;
};

// A certificate from an unknown CA fails the fetch and keeps the page;
// the test CA's certificate brings the page and "Success".
TEST_F(Win32WindowHttps, FetchesOnlyFromAServerTheCaVouchesFor) {
  const struct {
    const char* Cert;
    const char* Status;
    const char* Shown;
    bool Requested;
  } Cases[] = {
      {"unknown-ca.pem", "Fetch failed", "meDisplayPage", false},
      {"server.pem", "Success", "<p>over TLS</p>\r\n<p>second line</p>", true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Cert);
    pxtest::LibraryTlsServer Server(Material(Case.Cert), Material("server.key"),
                                    Response("HTTP/1.0 200 OK", "<p>over TLS</p>\n<p>second line</p>"));
    Run.SetText(TControl::eURL, "https://localhost:" + Server.Port() + "/secure.html");

    Run.Click(TControl::buFetch);

    EXPECT_EQ(Run.Text(TControl::laErrorReport), Case.Status);
    EXPECT_EQ(Run.Text(TControl::meDisplayPage), Case.Shown);
    const std::string Request = Server.Request();
    EXPECT_EQ(Request.rfind("GET /secure.html HTTP/1.0\r\n", 0) == 0, Case.Requested) << Request;
  }
}
#endif

}  // namespace
