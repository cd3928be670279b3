/*
 * Decides what becomes of a reply's body and writes it to the shared output or to a file of its
 * own. Begin resets the state for one transaction; the first TakeBody then has Decide settle the
 * disposition, which later chunks follow. Finish settles it for a reply without a body and lets go
 * of the file. When a step returns false, refusal_ holds the kind of failure. Begin leaves out_
 * and remote_ alone, so a transaction that has started writing must be ended with Finish before
 * the next one begins.
 */
#include "response_writer.h"

#include <charconv>

#include "content_disposition.h"
#include "file_times.h"
#include "http_date.h"
#include "progress_meter.h"
#include "pxfetch_options.h"
#include "pxnet/redirects.h"
#include "pxnet/textutil.h"
#include "verbose_log.h"

namespace pxfetch {

namespace {

// -O: the last segment of the address's path; empty when it has none.
std::string RemoteFileName(const std::string& address) {
  const std::string path = pxnet::ParseURL(address).Path;
  // A path that ends in '/' gives an empty name, which StartWriting reports as a failure.
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

AnnouncedLength AnnouncedLengthOf(const pxnet::THTTPClient& http) {
  AnnouncedLength result;
  // Chunked is the last coding of the list, across its lines.
  std::string codings;
  // The lines "gzip" and "chunked" join to ",gzip,chunked", whose last item is "chunked". With no
  // such header rfind gives npos, npos + 1 is 0, and the item is empty.
  for (const std::string& value : http.HeaderValues("Transfer-Encoding")) codings += "," + value;
  const std::string last = pxnet::Trim(codings.substr(codings.rfind(',') + 1));
  result.chunked = pxnet::SameTextNoCase(last, "chunked");
  int64_t length = 0;
  const std::string text = http.HeaderValue("Content-Length");
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  // The number must fill the whole value: "12abc", a negative or an overflowing one leaves
  // contentLength at its initial value.
  if (!text.empty() && error == std::errc() && end == text.data() + text.size() && length >= 0)
    result.contentLength = length;
  return result;
}

// A redirect status without a Location leads nowhere, so its body is treated like that of any
// other reply.
bool FollowsRedirect(const Options& opt, const pxnet::THTTPClient& http) {
  return opt.followRedirects && pxnet::IsRedirectStatus(http.ResultCode()) &&
         !http.HeaderValue("Location").empty();
}

// progress and headerDump may be null, which turns off the meter and the header dump.
ResponseWriter::ResponseWriter(const Options& opt, pxnet::THTTPClient& http, OutputSink& shared,
                               TProgressMeter* progress, OutputSink* headerDump)
    : opt_(opt),
      http_(http),
      shared_(shared),
      progress_(progress),
      headerDump_(headerDump),
      speed_(opt.speedLimit, opt.speedTimeMs) {}

// resumeAt is the count of bytes the file already holds; 0 means a fresh download. Clearing
// headersDumped_ lets each transaction dump its own header block.
void ResponseWriter::Begin(const std::string& givenAddress, const std::string& file,
                           int64_t resumeAt) {
  givenAddress_ = givenAddress;
  file_ = file;
  resumeAt_ = resumeAt;
  disposition_ = Disposition::Undecided;
  refusal_ = Refusal::None;
  noFileName_ = false;
  headersDumped_ = false;
  bodyBytes_ = 0;
  error_.clear();
  speed_.Begin();
}

// True lets the transfer go on, false ends it.
bool ResponseWriter::TakeBody(const char* data, size_t size) {
  if (disposition_ == Disposition::Undecided) Decide();
  // Checked before the chunk is counted or written: with a limit of 100 and 90 bytes taken, a
  // chunk of 20 is refused whole.
  if (disposition_ != Disposition::Refuse && Oversized(size)) return RefuseOversized();
  bodyBytes_ += static_cast<int64_t>(size);
  if (disposition_ != Disposition::Refuse && speed_.TooSlow(bodyBytes_)) {
    disposition_ = Disposition::Refuse;
    refusal_ = Refusal::TooSlow;
    error_ = "Operation too slow. Less than " + std::to_string(opt_.speedLimit) + " bytes/sec transferred the last " +
             std::to_string(opt_.speedTimeMs / 1000) + " seconds";
    return false;
  }
  if (progress_ != nullptr) progress_->AddBody(static_cast<int64_t>(size));
  // A discarded body returns true and is read to its end without being written; a refused one
  // returns false.
  if (disposition_ != Disposition::Write) return disposition_ == Disposition::Discard;
  if (out_->Write(data, size)) return true;
  // The disposition changes as well, so that a further chunk would not be written after the failed
  // one.
  disposition_ = Disposition::Refuse;
  return Fail(out_->Error(), false);
}

bool ResponseWriter::DumpHeaders() {
  if (headerDump_ == nullptr || headersDumped_ || !StatusArrived(http_)) return true;
  // Set before the write, so the block goes out at most once even when the write fails or this is
  // called again.
  headersDumped_ = true;
  const std::string head = http_.Headers().Text();
  return headerDump_->Write(head.data(), head.size()) || Fail(headerDump_->Error(), false);
}

// Trailers follow the header block to the places it went to. Finish clears out_, so the output
// gets them only when this runs before it.
bool ResponseWriter::WriteTrailers() {
  const pxnet::TStringList& trailers = http_.Trailers();
  if (trailers.Count() == 0) return true;
  std::string text;
  for (const std::string& line : trailers.Lines()) text += line + "\r\n";
  if (headerDump_ != nullptr && headersDumped_ && !headerDump_->Write(text.data(), text.size()))
    return Fail(headerDump_->Error(), false);
  const bool withHeaders = opt_.includeHeaders || opt_.head;
  if (withHeaders && disposition_ == Disposition::Write && out_ != nullptr && !out_->Write(text.data(), text.size()))
    return Fail(out_->Error(), false);
  return true;
}

// The client calls the sink only once the status and headers are known.
void ResponseWriter::Decide() {
  // The dump comes before the disposition is chosen, so the headers of redirects and refused
  // replies are in it too.
  if (!DumpHeaders()) {
    disposition_ = Disposition::Refuse;
    return;
  }
  if (progress_ != nullptr) {
    // A decoded body's length is not the one announced.
    const AnnouncedLength length = AnnouncedLengthOf(http_);
    // A total of -1 stands for a length not known beforehand.
    progress_->SetTotal(length.chunked || http_.ContentDecoded() ? -1 : length.contentLength);
  }
  disposition_ = DispositionForReply();
  if (disposition_ == Disposition::Undecided)
    disposition_ = StartWriting() ? Disposition::Write : Disposition::Refuse;
}

// Undecided when the body is to be written.
ResponseWriter::Disposition ResponseWriter::DispositionForReply() {
  // This comes ahead of the error check, so an error reply that is to be retried is discarded and
  // not refused. retryCheck_ may be unset and is tested before the call.
  if (FollowsRedirect(opt_, http_) || (retryCheck_ && retryCheck_())) return Disposition::Discard;
  if (opt_.failOnError && !opt_.failWithBody && http_.ResultCode() >= 400) {
    // Nothing of it is wanted: the rest is not even read.
    refusal_ = Refusal::HttpError;
    return Disposition::Refuse;
  }
  switch (CheckResumption()) {
    case Resumption::AlreadyWhole:
      return Disposition::Discard;
    case Resumption::Refused:
      Fail("the server does not continue at byte " + std::to_string(resumeAt_) + ": cannot resume",
           false);
      // Fail has just set refusal_ to Output, so the more exact kind must be stored after it.
      refusal_ = Refusal::Resume;
      return Disposition::Refuse;
    case Resumption::Continues:
      break;
  }
  return Disposition::Undecided;
}

// A reply to a range continues where asked with 206 and a Content-Range
// that starts there; one without a range is whole already when its
// length (or a 416's "bytes */LENGTH") is what the file holds.
ResponseWriter::Resumption ResponseWriter::CheckResumption() const {
  if (resumeAt_ <= 0) return Resumption::Continues;
  const std::string range = http_.HeaderValue("Content-Range");
  if (http_.ResultCode() == 206) {
    int64_t start = -1;
    // "bytes 500-999/1000" gives 500. Without a digit start stays -1, which never equals
    // resumeAt_, as that is above 0 here.
    const size_t at = range.find_first_of("0123456789");
    if (at != std::string::npos) std::from_chars(range.data() + at, range.data() + range.size(), start);
    return start == resumeAt_ ? Resumption::Continues : Resumption::Refused;
  }
  int64_t whole = AnnouncedLengthOf(http_).contentLength;
  if (http_.ResultCode() == 416) {
    const size_t slash = range.find('/');
    whole = -1;
    if (slash != std::string::npos)
      std::from_chars(range.data() + slash + 1, range.data() + range.size(), whole);
  }
  return whole == resumeAt_ ? Resumption::AlreadyWhole : Resumption::Refused;
}

bool ResponseWriter::StartWriting() {
  out_ = &shared_;
  // A file given for this address or a remote name gets a sink of its own; otherwise the shared
  // one serves.
  if (!file_.empty() || opt_.remoteName) {
    const std::string name = OutputPath(givenAddress_, file_);
    if (name.empty()) return Fail("no file name in the path of " + givenAddress_, true);
    remote_ = std::make_unique<OutputSink>(name);
    // The sink appends only when resuming; CheckResumption has by then confirmed that the reply
    // starts at that byte.
    remote_->SetAppend(resumeAt_ > 0);
    remote_->SetKeepExisting(NamedByReply());
    remote_->SetCreateFolders(opt_.createDirs);
    // out_ only borrows the sink that remote_ owns, so both are reset together in Finish.
    out_ = remote_.get();
  }
  if (opt_.includeHeaders || opt_.head) {
    const std::string head = http_.Headers().Text();
    if (!out_->Write(head.data(), head.size())) return Fail(out_->Error(), false);
  }
  return true;
}

void ResponseWriter::TakeRemoteTime(const std::string& path) const {
  int64_t when = 0;
  // A missing or unreadable date leaves the file's time as it is.
  if (opt_.remoteTime && ParseHttpDate(http_.HeaderValue("Last-Modified"), when)) SetFileModifiedTime(path, when);
}

// True only when the reply itself supplied the name, by the same conditions as in OutputPath; the
// two must stay in step.
bool ResponseWriter::NamedByReply() const {
  return file_.empty() && opt_.remoteName && opt_.remoteHeaderName &&
         !FileNameFromDisposition(http_.HeaderValue("Content-Disposition")).empty();
}

// The order of preference is the given file, the name the reply proposes, the last path segment,
// then the shared output's path.
std::string ResponseWriter::OutputPath(const std::string& givenAddress, const std::string& file) const {
  if (!file.empty()) return file;
  if (opt_.remoteName && opt_.remoteHeaderName) {
    const std::string proposed = FileNameFromDisposition(http_.HeaderValue("Content-Disposition"));
    if (!proposed.empty()) return proposed;
  }
  return opt_.remoteName ? RemoteFileName(givenAddress) : shared_.Path();
}

// With completed false nothing new is decided or created, but a file already begun is still
// finished and released.
bool ResponseWriter::Finish(bool completed) {
  bool written = true;
  if (completed && disposition_ == Disposition::Undecided) {
    // No body came: the header block still goes out, and the file is made.
    if (Oversized(0)) return RefuseOversized();
    disposition_ = DispositionForReply();
    if (disposition_ == Disposition::Refuse) return false;
    if (disposition_ == Disposition::Undecided) {
      written = StartWriting() && (out_->Write(nullptr, 0) || Fail(out_->Error(), false));
      disposition_ = written ? Disposition::Write : Disposition::Refuse;
    }
  }
  if (remote_ != nullptr) {
    // The sink's Finish runs even after an earlier failure, while the test of written keeps that
    // first error from being replaced.
    if (!remote_->Finish() && written) written = Fail(remote_->Error(), false);
    // The time is set after the sink has finished, since a later write would change it again.
    if (written && completed) TakeRemoteTime(remote_->Path());
    remote_.reset();
  }
  out_ = nullptr;
  return written;
}

// Every reply counts, a redirect's too: its length is what the server
// offers to send.
bool ResponseWriter::Oversized(size_t more) const {
  if (opt_.maxFilesize <= 0) return false;
  // The announced length can refuse a reply before a byte is written; the running count covers a
  // body whose length was not announced.
  return AnnouncedLengthOf(http_).contentLength > opt_.maxFilesize ||
         bodyBytes_ + static_cast<int64_t>(more) > opt_.maxFilesize;
}

bool ResponseWriter::RefuseOversized() {
  disposition_ = Disposition::Refuse;
  refusal_ = Refusal::TooLarge;
  error_ = "Maximum file size exceeded";
  return false;
}

// Returns false in every case, so that callers can fail and return in one expression, as in
// "Write(...) || Fail(...)". It overwrites any earlier reason.
bool ResponseWriter::Fail(const std::string& error, bool noFileName) {
  refusal_ = Refusal::Output;
  noFileName_ = noFileName;
  error_ = error;
  return false;
}

}  // namespace pxfetch
