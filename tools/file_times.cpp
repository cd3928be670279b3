/*
 * Reads and sets a file's modification time as whole seconds since 1970, converting between the
 * system clock and the file system's own; a file system error gives false.
 */
#include "file_times.h"

#include <chrono>
#include <filesystem>

namespace pxfetch {

bool FileModifiedTime(const std::string& path, int64_t& seconds) {
  std::error_code error;
  const auto when = std::filesystem::last_write_time(path, error);
  if (error) return false;
  const auto system = std::chrono::file_clock::to_sys(when);
  // The fraction is dropped toward zero, so 12.9 s reads as 12.
  seconds = std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count();
  return true;
}

bool SetFileModifiedTime(const std::string& path, int64_t seconds) {
  const std::chrono::sys_seconds system{std::chrono::seconds(seconds)};
  std::error_code error;
  std::filesystem::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::time_point_cast<std::chrono::file_clock::duration>(system)),
      error);
  return !error;
}

}  // namespace pxfetch
