// The login and password a .netrc file holds for a host: "machine NAME"
// starts the entries of a host, "default" those of any host (the first
// that applies wins), "login" and "password" give the two, "macdef NAME"
// and the lines up to the next blank one are passed over. Words are
// split by blanks; a word in double quotes may hold them (\" and \\).
#pragma once

#include <string>

namespace pxfetch {

struct NetrcLogin {
  bool found = false;
  std::string login;
  std::string password;
};

NetrcLogin FindNetrcLogin(const std::string& text, const std::string& host);

// The file -n reads: .netrc in the home folder; empty when there is none.
std::string DefaultNetrcPath();

}  // namespace pxfetch
