#include "output_sink.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "terminal.h"

namespace pxfetch {

namespace {

constexpr size_t kBufferSize = 1 << 20;
// Standard output outlives every sink, so its buffer does too.
char stdoutBuffer[kBufferSize];

// A pipe, a socket or a terminal: someone may be reading each byte as it
// comes.
bool ReaderWaits(std::FILE* file) {
  if (IsTerminal(file)) return true;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return false;
  const auto type = info.st_mode & S_IFMT;
#ifdef S_IFSOCK
  if (type == S_IFSOCK) return true;
#endif
  return type == S_IFIFO;
}

// Each folder of Path's folder part that is missing, made as the path
// spells it (a ".." is the one the file system finds there, never one
// worked out from the text), owner and group only, as other clients make
// them. Empty, or why one could not be made.
std::string MakeFoldersOf(const std::string& path) {
  std::filesystem::path made;
  for (const auto& part : std::filesystem::path(path).parent_path()) {
    made /= part;
    std::error_code error;
    if (std::filesystem::is_directory(made, error)) continue;
    if (std::filesystem::exists(std::filesystem::symlink_status(made, error)))
      return "cannot create the folders of '" + path + "': '" + made.string() + "' is not a folder";
    if (!std::filesystem::create_directory(made, error))
      return "cannot create the folder '" + made.string() + "': " + error.message();
#ifndef _WIN32
    std::filesystem::permissions(made, std::filesystem::perms::group_write | std::filesystem::perms::others_all,
                                 std::filesystem::perm_options::remove, error);
#endif
  }
  return {};
}

}  // namespace

OutputSink::OutputSink(std::string path) : path_(path == "-" ? std::string() : std::move(path)) {}

OutputSink::~OutputSink() {
  if (out_ != nullptr && out_ != stdout) std::fclose(out_);
}

const char* OutputSink::OpenMode() const {
  if (append_) return "ab";
  if (!keepExisting_) return "wb";
#ifdef _WIN32
  // The C library here has no exclusive mode.
  if (std::filesystem::exists(path_)) {
    errno = EEXIST;
    return nullptr;
  }
  return "wb";
#else
  return "wbx";
#endif
}

bool OutputSink::Open() {
  if (out_ != nullptr) return true;
  if (createFolders_ && !path_.empty()) {
    error_ = MakeFoldersOf(path_);
    if (!error_.empty()) return false;
  }
  const char* mode = path_.empty() ? nullptr : OpenMode();
  out_ = path_.empty() ? stdout : mode == nullptr ? nullptr : std::fopen(path_.c_str(), mode);
  if (out_ == nullptr) {
    error_ = "cannot open '" + path_ + "': " + std::strerror(errno);
    return false;
  }
  // A file's sink has a buffer of its own: several may be open at once
  // (-D and -o).
  if (out_ != stdout) buffer_ = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(out_, out_ == stdout ? stdoutBuffer : buffer_.get(), _IOFBF, kBufferSize);
  // A waiting reader is handed each piece as it arrives, so that it sees
  // a slow stream as it comes; files and devices get large blocks.
  flushEachWrite_ = ReaderWaits(out_);
  return true;
}

bool OutputSink::Write(const char* data, size_t size) {
  if (!Open()) return false;
  if (size == 0) return true;
  if (std::fwrite(data, 1, size, out_) == size && (!flushEachWrite_ || std::fflush(out_) == 0))
    return true;
  error_ = std::string("cannot write ") + (path_.empty() ? "to standard output" : "'" + path_ + "'") +
           ": " + std::strerror(errno);
  return false;
}

bool OutputSink::Finish() {
  if (out_ == nullptr) return error_.empty();
  const bool written = !std::ferror(out_) && std::fflush(out_) == 0;
  const int flushErrno = errno;
  const bool closed = out_ == stdout || std::fclose(out_) == 0;
  const int closeErrno = errno;
  out_ = nullptr;
  if (written && closed) return error_.empty();
  if (error_.empty()) {
    error_ = std::string("cannot write ") +
             (path_.empty() ? "to standard output" : "'" + path_ + "'") + ": " +
             std::strerror(written ? closeErrno : flushErrno);
  }
  return false;
}

bool NamesSameFile(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const auto canonicalA = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const auto canonicalB = std::filesystem::weakly_canonical(b, error);
  return !error && canonicalA == canonicalB;
}

}  // namespace pxfetch
