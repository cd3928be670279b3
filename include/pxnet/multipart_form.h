// A multipart/form-data request body: fields and files, sent through the
// client's body source, so that files are read piece by piece as the body
// leaves and never held whole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pxnet/export.h"
#include "pxnet/httpclient.h"

namespace pxnet {

class PXNET_API TMultipartForm {
 public:
  // A boundary of random letters and digits, which no part is likely to hold.
  TMultipartForm();
  // A boundary of one's own (1 to 70 bytes from the characters that RFC
  // 2046 allows); parts must not contain it.
  explicit TMultipartForm(std::string Boundary);

  // Names and file names go into a quoted header field: a '"', CR or LF
  // in them travels as %22, %0D or %0A. A Type with a CR, LF or NUL is
  // refused (false), as it would add header lines to the part.
  bool AddField(const std::string& Name, const std::string& Value, const std::string& Type = "");
  // The file at Path, read when the body is sent. FileName is what the
  // server is told (the last component of Path when empty); Type defaults
  // to application/octet-stream. False when the file cannot be opened.
  bool AddFile(const std::string& Name, const std::string& Path, const std::string& FileName = "",
               const std::string& Type = "");
  // A file part whose content is given in memory.
  bool AddFileData(const std::string& Name, const std::string& FileName, const std::string& Data,
                   const std::string& Type = "");

  const std::string& Boundary() const { return FBoundary; }
  // "multipart/form-data; boundary=" and the boundary.
  std::string ContentType() const;
  // The whole body's length, in bytes.
  int64_t Length() const;
  // A reader over the body from its start; every call gives a new one.
  THTTPClient::TBodySource Source() const;
  // Sets the client's body source with the body's length, and its content
  // type; the form may go away afterwards, its files must stay.
  void AttachTo(THTTPClient& Http) const;

 private:
  struct TPart {
    std::string Head;  // boundary line and header block
    std::string Data;  // the content, when it is in memory
    std::string Path;  // else the file it is read from
    int64_t Size = 0;
  };
  bool AddPart(const std::string& Name, const std::string* FileName, const std::string& Type,
               TPart Part);
  std::string Closing() const;

  std::string FBoundary;
  std::vector<TPart> FParts;
};

}  // namespace pxnet
