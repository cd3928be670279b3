// Cookies on the wire for tests: a reply that sets cookies, the Cookie
// line of a request head, and a scratch folder for cookie files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace pxtest {

// "HTTP/1.0 200 OK" with a Set-Cookie line for each of SetCookies and an
// empty body.
std::string SetCookieReply(const std::vector<std::string>& SetCookies);
// The Cookie line of a request head, without its name; "" when it has none.
std::string CookieLineOf(const std::string& Head);

// A folder of its own under the test temp folder, made empty and removed
// when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& Name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path(const std::string& Name) const { return (FDir / Name).string(); }
  // The names of the files in it, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path FDir;
};

}  // namespace pxtest
