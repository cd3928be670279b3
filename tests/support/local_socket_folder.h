// A folder of its own for local (Unix domain) sockets in tests, made
// afresh under the test temp folder and removed with all it holds when
// the object goes; and names for Linux's abstract namespace that no other
// test program uses.
#pragma once

#include <string>

namespace pxtest {

class LocalSocketFolder {
 public:
  LocalSocketFolder();  // throws std::runtime_error when it cannot be made
  ~LocalSocketFolder();
  LocalSocketFolder(const LocalSocketFolder&) = delete;
  LocalSocketFolder& operator=(const LocalSocketFolder&) = delete;

  std::string Path(const std::string& Name) const { return FDir + "/" + Name; }

 private:
  std::string FDir;
};

// "pxnet-test-PID-N-Name", N counting the names asked for in this program.
std::string AbstractSocketName(const std::string& Name);

}  // namespace pxtest
