// A file's time of last change, in seconds since 1970 (UTC), for -z FILE
// and -R.
#pragma once

#include <cstdint>
#include <string>

namespace pxfetch {

bool FileModifiedTime(const std::string& path, int64_t& seconds);
bool SetFileModifiedTime(const std::string& path, int64_t seconds);

}  // namespace pxfetch
