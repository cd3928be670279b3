// The Win32 control identifier of each control of the window, so that a
// program driving the window can find a control with GetDlgItem.
#pragma once

#include "fetch_window_model.h"

namespace fetchwindow {

// Above the identifiers that dialog navigation sends on its own (IDOK,
// IDCANCEL, ...), so that Enter or Escape never reads as a control.
inline int ControlId(TControl Control) { return 1000 + static_cast<int>(Control); }

}  // namespace fetchwindow
