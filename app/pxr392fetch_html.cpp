// Start-up of the window program: network modules first, then the
// application object, the main window and the message loop.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>

#include "fetch_window_model.h"
#include "pxr392fetch_html_u1.h"

namespace {

bool IsSet(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value != nullptr && *Value != '\0';
}

// Without a display the toolkit would abort with a message of its own;
// say instead how to run the window under a virtual display.
bool HasDisplay() {
  return IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  if (const std::string Failure = fetchwindow::StartNetModules(); !Failure.empty()) {
    std::fprintf(stderr, "pxr392fetch_html: %s\n", Failure.c_str());
    return 1;
  }
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "pxr392fetch_html: no display found; run it under a virtual display: "
                 "xvfb-run ./run.sh\n");
    return 1;
  }
  QApplication Application(argc, argv);
  Tpxr392fetch_html_f1 MainWindow;
  MainWindow.show();
  return Application.exec();
}
