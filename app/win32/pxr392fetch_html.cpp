// Start-up of the window program on Windows: network modules first, then
// the main window and the message loop, which also moves the focus with
// Tab and Shift+Tab among the window's controls.
#include <windows.h>

#include <string>

#include "fetch_window_model.h"
#include "pxr392fetch_html_u1.h"
#include "wide_text.h"

int WINAPI WinMain(HINSTANCE Instance, HINSTANCE /*Previous*/, LPSTR /*CommandLine*/, int CmdShow) {
  if (const std::string Failure = fetchwindow::StartNetModules(); !Failure.empty()) {
    MessageBoxW(nullptr, fetchwindow::Utf8ToWide(Failure).c_str(), L"pxr392fetch_html",
                MB_OK | MB_ICONERROR);
    return 1;
  }
  Tpxr392fetch_html_f1 MainWindow(Instance);
  if (MainWindow.Handle() == nullptr) return 1;
  MainWindow.Show(CmdShow);
  MSG Message{};
  while (GetMessageW(&Message, nullptr, 0, 0) > 0) {
    if (MainWindow.Handle() != nullptr && IsDialogMessageW(MainWindow.Handle(), &Message)) continue;
    TranslateMessage(&Message);
    DispatchMessageW(&Message);
  }
  return static_cast<int>(Message.wParam);
}
