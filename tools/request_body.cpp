// The request body of -d (and its kind), -F or -T: from memory, as a
// multipart form, or read from a file or standard input as it is sent.
#include "request_body.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "pxnet/codec.h"
#include "pxnet/multipart_form.h"

namespace pxfetch {

namespace {

std::string LastComponent(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file's name as one path segment: every byte but letters, digits and
// "-._~" as %xx, in lower-case hex, so that '?', '#', '%' or a space in it
// stay part of the name.
std::string NameAsSegment(const std::string& path) {
  std::string segment = pxnet::EncodeURLComponent(LastComponent(path));
  // Only the hex digits of an escape are capitals: the name's own
  // letters stand as they are.
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] != '%') continue;
    for (size_t digit = i + 1; digit <= i + 2; ++digit) {
      if (segment[digit] >= 'A' && segment[digit] <= 'F') segment[digit] = static_cast<char>(segment[digit] - 'A' + 'a');
    }
    i += 2;
  }
  return segment;
}

// Standard input is read once for the whole run: what a request took
// from it is gone for any later one.
int64_t standardInputSent = 0;

std::string CannotRead(const std::string& path) {
  return "cannot read '" + path + "': " + std::strerror(errno);
}

bool AttachForm(const Options& opt, pxnet::THTTPClient& http, std::string& failure) {
  pxnet::TMultipartForm form;
  for (const FormPart& part : opt.formParts) {
    bool added = part.path.empty()
                     ? form.AddField(part.name, part.value, part.type)
                     : form.AddFile(part.name, part.path, part.fileName, part.type);
    if (!added) {
      failure = part.path.empty() ? "-F: a type with a line break in part '" + part.name + "'"
                                  : CannotRead(part.path);
      return false;
    }
  }
  form.AttachTo(http);
  // A type of one's own keeps the boundary the parts are separated by.
  if (opt.hasContentType && !opt.contentType.empty())
    http.SetMimeType(opt.contentType + "; boundary=" + form.Boundary());
  return true;
}

// Standard input goes chunked, as its length is not known beforehand; a
// file goes with its length.
bool AttachUpload(const Options& opt, pxnet::THTTPClient& http, std::string& failure) {
  if (opt.uploadPath == "-") {
    http.SetBodySource([](char* buffer, size_t size) -> int64_t {
      const size_t got = std::fread(buffer, 1, size, stdin);
      standardInputSent += static_cast<int64_t>(got);
      return got == 0 && std::ferror(stdin) ? -1 : static_cast<int64_t>(got);
    });
    return true;
  }
  auto file = std::make_shared<std::ifstream>(opt.uploadPath, std::ios::binary);
  std::error_code error;
  const auto size = std::filesystem::file_size(opt.uploadPath, error);
  if (!*file || error) {
    failure = CannotRead(opt.uploadPath);
    return false;
  }
  http.SetBodySource(
      [file](char* buffer, size_t size) -> int64_t {
        file->read(buffer, static_cast<std::streamsize>(size));
        return file->bad() ? -1 : static_cast<int64_t>(file->gcount());
      },
      static_cast<int64_t>(size));
  return true;
}

}  // namespace

bool HasRequestBody(const Options& opt) {
  return (opt.hasBody && !opt.getQuery) || !opt.formParts.empty() || !opt.uploadPath.empty();
}

bool BodyCanBeSentAgain(const Options& opt) { return opt.uploadPath != "-" || standardInputSent == 0; }

bool AttachRequestBody(const Options& opt, pxnet::THTTPClient& http, std::string& failure) {
  if (!opt.formParts.empty()) return AttachForm(opt, http, failure);
  if (!opt.uploadPath.empty()) {
    // An upload says no type unless one is given.
    http.SetMimeType(opt.hasContentType ? opt.contentType : "");
    return AttachUpload(opt, http, failure);
  }
  http.Document().Write(opt.body.data(), static_cast<int64_t>(opt.body.size()));
  http.SetMimeType(opt.hasContentType ? opt.contentType : opt.bodyMimeType);
  return true;
}

std::string UploadAddress(const Options& opt, const std::string& address) {
  if (opt.uploadPath.empty() || opt.uploadPath == "-") return address;
  const size_t schemeEnd = address.find("://");
  const size_t pathStart = address.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
  if (pathStart == std::string::npos) return address + "/" + NameAsSegment(opt.uploadPath);
  const size_t query = address.find('?', pathStart);
  const std::string path = address.substr(pathStart, query - pathStart);
  if (!path.ends_with("/")) return address;
  return address.substr(0, pathStart) + path + NameAsSegment(opt.uploadPath) +
         (query == std::string::npos ? "" : address.substr(query));
}

}  // namespace pxfetch
