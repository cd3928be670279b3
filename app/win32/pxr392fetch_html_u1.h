// The main window built from Win32 controls: an address box, "Fetch page",
// a status label and a text box that shows the fetched page's source.
#pragma once

#include <windows.h>

#include <string>

#include "fetch_window_model.h"

class Tpxr392fetch_html_f1 {
 public:
  // Creates the window and its controls, not yet shown.
  explicit Tpxr392fetch_html_f1(HINSTANCE Instance);
  ~Tpxr392fetch_html_f1();
  Tpxr392fetch_html_f1(const Tpxr392fetch_html_f1&) = delete;
  Tpxr392fetch_html_f1& operator=(const Tpxr392fetch_html_f1&) = delete;

  // Null once the window is closed.
  HWND Handle() const { return FHandle; }
  void Show(int CmdShow);

  // The controls, in the form's declaration order.
  HWND buFetch = nullptr;
  HWND eURL = nullptr;
  HWND laTxtNoHTTPS2 = nullptr;
  HWND laTxtNoHTTPS = nullptr;
  HWND laTxtErrorReport = nullptr;
  HWND laErrorReport = nullptr;
  HWND laTxtNoHTTPS3 = nullptr;
  HWND meDisplayPage = nullptr;
  HWND buQuit = nullptr;
  // The status text most recently shown in laErrorReport.
  std::string sTmp;

  void FormCreate(HWND Sender);
  void buFetchClick(HWND Sender);
  void buQuitChange(HWND Sender);
  void DoFetchPage();
  bool FetchFillReturnErrorCode();

 private:
  static LRESULT CALLBACK WindowProc(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  static LRESULT CALLBACK ControlProc(HWND Control, UINT Message, WPARAM WParam, LPARAM LParam,
                                      UINT_PTR SubclassId, DWORD_PTR Self);
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT HandleControlMessage(HWND Control, UINT Message, WPARAM WParam, LPARAM LParam);
  void CreateControls(HINSTANCE Instance);
  void ApplyLayout();
  void RestoreFocus();
  HWND& Control(fetchwindow::TControl Id);
  int TextWidth(HWND Label) const;

  HWND FHandle = nullptr;
  HFONT FFont = nullptr;
  // The control that had the focus when the window was last deactivated;
  // it gets the focus back when the window is activated again.
  HWND FFocusOnDeactivate = nullptr;
  bool FFittingScrollBars = false;
};

// The one main window, set as soon as its construction starts so that
// handlers running during creation can reach it.
extern Tpxr392fetch_html_f1* pxr392fetch_html_f1;
