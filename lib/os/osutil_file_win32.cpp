// A file replaced whole on Windows: a new file beside it, then
// MoveFileEx over it. The new file takes the folder's inherited access
// rights, as any file made there does.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "osutil_system.h"

namespace pxnet {

namespace {

bool WriteAll(HANDLE File, const std::string& Content) {
  size_t Done = 0;
  while (Done < Content.size()) {
    const DWORD Piece = static_cast<DWORD>(std::min<size_t>(Content.size() - Done, 1u << 30));
    DWORD Wrote = 0;
    if (!::WriteFile(File, Content.data() + Done, Piece, &Wrote, nullptr) || Wrote == 0) return false;
    Done += Wrote;
  }
  return true;
}

// A name beside Path that no file has yet, created empty; INVALID_HANDLE_VALUE
// when none can be made.
HANDLE CreateBeside(const std::string& Path, std::string& Name) {
  for (unsigned Try = 0; Try < 100; ++Try) {
    Name = Path + "." + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(Try) + ".tmp";
    const HANDLE File = ::CreateFileA(Name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (File != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS) return File;
  }
  return INVALID_HANDLE_VALUE;
}

}  // namespace

bool ReplaceFileContent(const std::string& Path, const std::string& Content) {
  std::string Temporary;
  const HANDLE File = CreateBeside(Path, Temporary);
  if (File == INVALID_HANDLE_VALUE) return false;
  bool Written = WriteAll(File, Content) && ::FlushFileBuffers(File);
  Written = ::CloseHandle(File) && Written;
  if (Written &&
      ::MoveFileExA(Temporary.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  ::DeleteFileA(Temporary.c_str());
  return false;
}

}  // namespace pxnet
