// -v and --trace/--trace-ascii: the events of a transfer written as other
// clients write them. -v: "* " notes, "> " and "< " header lines as they
// went, "} [N bytes data]" in place of data; --trace: each event's bytes
// as hexadecimal and text, 16 a row; --trace-ascii: as text alone, a row
// for each line. --trace-time puts the local time before each event.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "pxfetch_options.h"
#include "pxnet/httpclient.h"
#include "trace_events.h"

namespace pxfetch {

// The library keeps the request's lines in Headers() until a status line
// replaces them, and its ResultCode is 500 until a status arrives.
bool StatusArrived(pxnet::THTTPClient& http);

class TraceWriter {
 public:
  // Path: where a trace goes ("-": standard output); -v writes to
  // standard error. NoteData: -v tells the size of data it does not show
  // (not when the body itself goes to the terminal).
  TraceWriter(TraceStyle style, std::string path, bool withTime, bool noteData);
  ~TraceWriter();
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  void Write(TraceEvent event, std::string_view bytes);

 private:
  std::FILE* Stream();
  void WriteVerbose(std::FILE* out, const std::string& time, TraceEvent event, std::string_view bytes);
  void Dump(std::FILE* out, const std::string& time, const char* what, std::string_view bytes) const;

  TraceStyle style_;
  std::string path_;
  bool withTime_;
  bool noteData_;
  std::FILE* out_ = nullptr;
  bool opened_ = false;
  // -v: the last text ended inside a line; data was noted since the
  // last header or note.
  bool midLine_ = false;
  bool dataNoted_ = false;
};

}  // namespace pxfetch
