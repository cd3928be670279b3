// UTF-8 texts to and from the UTF-16 of Windows' wide-character calls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace fetchwindow {

inline std::wstring Utf8ToWide(std::string_view Text) {
  if (Text.empty()) return {};
  const int Length = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring Wide(static_cast<std::size_t>(Length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Wide.data(), Length);
  return Wide;
}

inline std::string WideToUtf8(std::wstring_view Text) {
  if (Text.empty()) return {};
  const int Length = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string Utf8(static_cast<std::size_t>(Length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), Utf8.data(), Length,
                      nullptr, nullptr);
  return Utf8;
}

// A window's text, whole. In another process's window it goes through
// WM_GETTEXT, which the system copies across.
inline std::wstring WindowText(HWND Window) {
  const auto Length = SendMessageW(Window, WM_GETTEXTLENGTH, 0, 0);
  std::wstring Text(static_cast<std::size_t>(Length) + 1, L'\0');
  const auto Copied = SendMessageW(Window, WM_GETTEXT, static_cast<WPARAM>(Text.size()),
                                   reinterpret_cast<LPARAM>(Text.data()));
  Text.resize(static_cast<std::size_t>(Copied));
  return Text;
}

}  // namespace fetchwindow
