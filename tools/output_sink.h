// Where response bodies go: standard output, or a file that is created only
// when the first bytes are about to be written, so that a transfer that
// fails before leaves an existing file as it was. A pipe, a socket or a
// terminal gets the bytes as they come, a file or a device in large blocks.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace pxfetch {

class OutputSink {
 public:
  // An empty path or "-" is standard output.
  explicit OutputSink(std::string path);
  ~OutputSink();
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  bool ToFile() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // A file opened later is appended to instead of replaced (-C).
  void SetAppend(bool append) { append_ = append; }
  // --create-dirs: the folders the path names are made as the file opens.
  void SetCreateFolders(bool create) { createFolders_ = create; }
  // -J: a file that exists already is not replaced; opening it fails.
  void SetKeepExisting(bool keep) { keepExisting_ = keep; }
  // Opens the file on the first call; false when it cannot be opened or
  // written. Size 0 still creates the file.
  bool Write(const char* data, size_t size);
  // Flushes and closes; false when something could not be written.
  bool Finish();
  // The reason of the last failure, for "cannot write ...".
  const std::string& Error() const { return error_; }

 private:
  bool Open();
  // fopen's mode for the file; null (errno set) when it must not be opened.
  const char* OpenMode() const;
  std::string path_;
  std::FILE* out_ = nullptr;
  std::unique_ptr<char[]> buffer_;  // stdio's buffer for out_
  bool flushEachWrite_ = false;
  bool append_ = false;
  bool createFolders_ = false;
  bool keepExisting_ = false;
  std::string error_;
};

// Two file paths that name one file: the same text, or the same file
// once "." and ".." and links are resolved (the file need not exist yet).
bool NamesSameFile(const std::string& a, const std::string& b);

}  // namespace pxfetch
