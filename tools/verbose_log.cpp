// -v's and --trace's forms of a transfer's events.
#include "verbose_log.h"

#include <chrono>
#include <ctime>

namespace pxfetch {

namespace {

// "HH:MM:SS.uuuuuu " in local time.
std::string TimeStamp() {
  // Both parts of the stamp come from this one reading, so the microseconds belong to the second
  // shown before them.
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  // localtime returns a pointer to storage shared by the whole process, so the fields are used at
  // once and the pointer is not kept.
  const std::tm* local = std::localtime(&seconds);
  char text[32];
  if (local == nullptr) return "00:00:00.000000 ";
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%06ld ", local->tm_hour, local->tm_min, local->tm_sec,
                static_cast<long>(micros));
  return text;
}

// Info has no title because Write prints notes itself and does not send them to Dump.
const char* DumpTitle(TraceEvent event) {
  switch (event) {
    case TraceEvent::HeaderOut:
      return "=> Send header";
    case TraceEvent::DataOut:
      return "=> Send data";
    case TraceEvent::HeaderIn:
      return "<= Recv header";
    case TraceEvent::DataIn:
      return "<= Recv data";
    case TraceEvent::Info:
      break;
  }
  return "";
}

// DEL and bytes past ASCII show as a dot, as control bytes do.
char Printable(unsigned char c) { return c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.'; }

}  // namespace

// A request line starts with its method, so the "HTTP/" prefix tells a status line from it. The
// count is tested first so that an empty list is not indexed.
bool StatusArrived(pxnet::THTTPClient& http) {
  return http.Headers().Count() > 0 && http.Headers()[0].starts_with("HTTP/");
}

TraceWriter::TraceWriter(TraceStyle style, std::string path, bool withTime, bool noteData)
    : style_(style), path_(std::move(path)), withTime_(withTime), noteData_(noteData) {}

// out_ is still null when no event was written. The standard streams belong to the process, and
// stderr may be here as the fallback for a file, so neither is closed.
TraceWriter::~TraceWriter() {
  if (out_ != nullptr && out_ != stdout && out_ != stderr) std::fclose(out_);
}

// Opened with the first event; a file that cannot be made leaves the
// trace on standard error.
std::FILE* TraceWriter::Stream() {
  // The choice is made once, so a file is truncated at the first event and later events add to it.
  if (opened_) return out_;
  opened_ = true;
  if (style_ == TraceStyle::Verbose)
    out_ = stderr;
  else if (path_ == "-")
    out_ = stdout;
  else if ((out_ = std::fopen(path_.c_str(), "w")) == nullptr)
    out_ = stderr;
  return out_;
}

void TraceWriter::Write(TraceEvent event, std::string_view bytes) {
  std::FILE* out = Stream();
  const std::string time = withTime_ ? TimeStamp() : "";
  if (style_ == TraceStyle::Verbose) {
    WriteVerbose(out, time, event, bytes);
  } else if (event == TraceEvent::Info) {
    std::fprintf(out, "%s== Info: ", time.c_str());
    // The bytes are a view without a terminating zero, hence fwrite; the note brings its own line
    // end.
    std::fwrite(bytes.data(), 1, bytes.size(), out);
  } else {
    Dump(out, time, DumpTitle(event), bytes);
  }
  // Flushing after each event keeps the trace complete up to the last event if the program stops
  // abruptly.
  std::fflush(out);
}

void TraceWriter::WriteVerbose(std::FILE* out, const std::string& time, TraceEvent event,
                               std::string_view bytes) {
  const char* mark = event == TraceEvent::Info        ? "*"
                     : event == TraceEvent::HeaderIn  ? "<"
                     : event == TraceEvent::HeaderOut ? ">"
                     : event == TraceEvent::DataIn    ? "{"
                                                      : "}";
  if (event == TraceEvent::DataIn || event == TraceEvent::DataOut) {
    // Only the first data event after a header or note is told: reads of 100, 200 and 50 bytes in
    // a row give one line, "[100 bytes data]".
    if (dataNoted_ || !noteData_) return;
    if (!midLine_) std::fprintf(out, "%s%s ", time.c_str(), mark);
    std::fprintf(out, "[%zu bytes data]\n", bytes.size());
    midLine_ = false;
    dataNoted_ = true;
    return;
  }
  // A sent header block is one event: each of its lines gets the mark.
  size_t from = 0;
  while (from < bytes.size()) {
    // Other events are written whole behind one mark. A sent "GET / HTTP/1.1", "Host: x" and the
    // empty line give three marked lines.
    size_t to = event == TraceEvent::HeaderOut ? bytes.find('\n', from) : std::string_view::npos;
    to = to == std::string_view::npos ? bytes.size() : to + 1;
    if (!midLine_) std::fprintf(out, "%s%s ", time.c_str(), mark);
    std::fwrite(bytes.data() + from, 1, to - from, out);
    // Text that stops inside a line leaves this set, and the next event then continues that line
    // without a new time or mark.
    midLine_ = bytes[to - 1] != '\n';
    from = to;
  }
  dataNoted_ = false;
}

// Rows of 16 bytes in hexadecimal beside their text, or with --trace-ascii
// rows of up to 64 bytes of text, each CR LF ending a row.
void TraceWriter::Dump(std::FILE* out, const std::string& time, const char* what,
                       std::string_view bytes) const {
  const bool hex = style_ == TraceStyle::Hex;
  const size_t width = hex ? 0x10 : 0x40;
  const size_t size = bytes.size();
  const auto at = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // Always false in hexadecimal form, so those rows break only at their width.
  const auto crlfAt = [&](size_t i) { return !hex && i + 1 < size && at(i) == 0x0D && at(i + 1) == 0x0A; };
  std::fprintf(out, "%s%s, %zu bytes (0x%zx)\n", time.c_str(), what, size, size);
  for (size_t i = 0; i < size; i += width) {
    std::fprintf(out, "%04zx: ", i);
    if (hex) {
      for (size_t c = 0; c < width; ++c) {
        if (i + c < size)
          std::fprintf(out, "%02x ", at(i + c));
        else
          std::fputs("   ", out);
      }
    }
    for (size_t c = 0; c < width && i + c < size; ++c) {
      if (crlfAt(i + c)) {
        // The loop adds width again, so the next row starts just after the CR LF; the unsigned
        // wrap in between cancels out. This case is met at the start of a row and prints an empty
        // one.
        i += c + 2 - width;
        break;
      }
      std::fputc(Printable(at(i + c)), out);
      // Looking one byte ahead, even past the row's width, lets a line of exactly 64 characters
      // take its CR LF along instead of leaving an empty row. For "Host: x" the match comes at c =
      // 6, and the next row starts at 6 + 3 = 9.
      if (crlfAt(i + c + 1)) {
        i += c + 3 - width;
        break;
      }
    }
    std::fputc('\n', out);
  }
}

}  // namespace pxfetch
