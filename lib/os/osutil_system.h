// The system services the library's own modules use besides sockets,
// private to the library: shared libraries loaded by file name, and large
// blocks of memory taken from the system's pages. One source per system
// implements them (osutil_posix.cpp, osutil_win32.cpp). Also files
// replaced whole.
#pragma once

#include <cstddef>
#include <string>

namespace pxnet {

// Loads a shared library by file name (the system's search rules apply);
// null when it cannot be loaded or the name is empty.
void* LoadSharedLibrary(const std::string& FileName);
// Releases a handle from LoadSharedLibrary; null is ignored.
void FreeSharedLibrary(void* Handle);
// The address of an exported name, or null.
void* SharedLibrarySymbol(void* Handle, const char* Name);
// The full path the library was loaded from; empty when unknown.
std::string SharedLibraryPath(void* Handle);

// A block of Size bytes of zero-filled pages; null when refused.
void* AllocatePages(size_t Size);
// Grows a block from AllocatePages to NewSize bytes, keeping its contents
// and moving it when it must; null (the old block still valid) when
// refused.
void* ResizePages(void* Block, size_t OldSize, size_t NewSize);
// Returns a block from AllocatePages or ResizePages.
void FreePages(void* Block, size_t Size);
// Asks the system to back Len bytes of a block from Start with pages now,
// ahead of the writes; a hint, where the system can take it.
void PrefaultPages(void* Start, size_t Len);

// Writes Content to a new file in Path's folder and renames it over Path,
// so that Path holds either its old content or all of the new, never a
// part. The new file takes the old one's permission bits; where there was
// none it is readable and writable by its owner alone. A symbolic link
// stays and the file it leads to is replaced; a device or pipe is written
// to as it is. False (Path untouched, the new file removed) when any step
// fails.
bool ReplaceFileContent(const std::string& Path, const std::string& Content);

}  // namespace pxnet
