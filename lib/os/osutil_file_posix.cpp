// A file replaced whole on a POSIX system: mkstemp beside it, then rename.
#include <fcntl.h>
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

// A device or a pipe (/dev/stdout, a FIFO) is no file to put another in
// the place of: it is written to as it is.
bool WriteInPlace(const std::string& Path, const std::string& Content) {
  const int File = open(Path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (File < 0) return false;
  const bool Written = WriteAll(File, Content);
  return close(File) == 0 && Written;
}

// A symbolic link stays, and the file it leads to is replaced.
std::string FinalPath(const std::string& Path) {
  struct stat Link {};
  if (lstat(Path.c_str(), &Link) != 0 || !S_ISLNK(Link.st_mode)) return Path;
  char* Real = realpath(Path.c_str(), nullptr);
  if (Real == nullptr) return Path;
  const std::string Target = Real;
  std::free(Real);
  return Target;
}

}  // namespace

bool ReplaceFileContent(const std::string& Given, const std::string& Content) {
  struct stat Old {};
  const bool Exists = stat(Given.c_str(), &Old) == 0;
  if (Exists && !S_ISREG(Old.st_mode)) return WriteInPlace(Given, Content);
  const std::string Path = FinalPath(Given);
  const mode_t Mode = Exists ? (Old.st_mode & 0777) : 0600;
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
