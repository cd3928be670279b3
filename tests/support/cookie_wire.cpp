/*
 * Builds and parses the HTTP text for cookie tests, and keeps a scratch directory whose life
 * follows its object.
 */
#include "cookie_wire.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pxtest {

std::string SetCookieReply(const std::vector<std::string>& SetCookies) {
  std::string Text = "HTTP/1.0 200 OK\r\n";
  for (const std::string& Line : SetCookies) Text += "Set-Cookie: " + Line + "\r\n";
  return Text + "Content-Length: 0\r\n\r\n";
}

std::string CookieLineOf(const std::string& Head) {
  // Starting the match at a line break keeps "Set-Cookie: " from matching; the 10 added below is
  // the length of this pattern.
  const size_t At = Head.find("\r\nCookie: ");
  if (At == std::string::npos) return "";
  const size_t From = At + 10;
  // With no closing line break, find gives npos and substr clamps the huge count to the end of
  // Head.
  return Head.substr(From, Head.find("\r\n", From) - From);
}

ScratchFolder::ScratchFolder(const std::string& Name) : FDir(std::filesystem::path(::testing::TempDir()) / Name) {
  std::filesystem::remove_all(FDir);
  std::filesystem::create_directories(FDir);
}

ScratchFolder::~ScratchFolder() {
  std::error_code Ignored;
  std::filesystem::remove_all(FDir, Ignored);
}

std::vector<std::string> ScratchFolder::Names() const {
  std::vector<std::string> Found;
  for (const auto& Entry : std::filesystem::directory_iterator(FDir)) Found.push_back(Entry.path().filename().string());
  std::sort(Found.begin(), Found.end());
  return Found;
}

}  // namespace pxtest
