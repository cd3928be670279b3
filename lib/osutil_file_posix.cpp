// A file replaced whole on a POSIX system: mkstemp beside it, then rename.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "osutil_system.h"

namespace pxnet {

namespace {

bool WriteAll(int File, const std::string& Content) {
  size_t Done = 0;
  while (Done < Content.size()) {
    const ssize_t Wrote = write(File, Content.data() + Done, Content.size() - Done);
    if (Wrote < 0 && errno == EINTR) continue;
    if (Wrote <= 0) return false;
    Done += static_cast<size_t>(Wrote);
  }
  return true;
}

}  // namespace

bool ReplaceFileContent(const std::string& Path, const std::string& Content) {
  struct stat Old {};
  const mode_t Mode = stat(Path.c_str(), &Old) == 0 ? (Old.st_mode & 0777) : 0600;
  std::string Temporary = Path + ".XXXXXX";
  // Made readable by its owner alone until it has its final permissions.
  const int File = mkstemp(Temporary.data());
  if (File < 0) return false;
  bool Written = fchmod(File, Mode) == 0 && WriteAll(File, Content) && fsync(File) == 0;
  Written = close(File) == 0 && Written;
  if (Written && rename(Temporary.c_str(), Path.c_str()) == 0) return true;
  unlink(Temporary.c_str());
  return false;
}

}  // namespace pxnet
