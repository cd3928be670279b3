// The multipart/form-data body: its parts laid out as RFC 7578 has them,
// and a source that reads them in order, files included, piece by piece.
#include "pxnet/multipart_form.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "pxnet/textutil.h"

namespace pxnet {

namespace {

std::string RandomBoundary() {
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::random_device Seed;
  std::mt19937 Random(Seed());
  // Both ends of the range are included and sizeof counts the closing null: 62 characters give a
  // size of 63, so the last index is 61.
  std::uniform_int_distribution<size_t> Pick(0, sizeof kChars - 2);
  std::string Boundary = "------------------------pxnet";
  for (int i = 0; i < 24; ++i) Boundary += kChars[Pick(Random)];
  return Boundary;
}

// A name or file name inside a quoted header parameter.
std::string Quoted(const std::string& Text) {
  // A quote or line break in a name would end the parameter or the header line early, so these
  // become percent codes: a"b is written "a%22b". Other characters, '%' included, pass unchanged.
  std::string Result = "\"";
  for (const char C : Text) {
    if (C == '"')
      Result += "%22";
    else if (C == '\r')
      Result += "%0D";
    else if (C == '\n')
      Result += "%0A";
    else
      Result += C;
  }
  return Result + "\"";
}

// Both kinds of slash count on every platform: "C:\docs\a.txt" gives "a.txt". A path that ends in
// a slash gives an empty name.
std::string LastComponent(const std::string& Path) {
  const size_t Slash = Path.find_last_of("/\\");
  return Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

// Where the reader is: which part, and in it the head, the content or the
// line end after it.
struct TFormReader {
  enum class TStage { Head, Content, LineEnd };
  size_t Part = 0;
  TStage Stage = TStage::Head;
  int64_t Offset = 0;  // within the present stage
  std::ifstream File;
};

}  // namespace

TMultipartForm::TMultipartForm() : FBoundary(RandomBoundary()) {}

// The boundary is taken as it stands, so the caller must choose one that does not occur in the
// parts.
TMultipartForm::TMultipartForm(std::string Boundary) : FBoundary(std::move(Boundary)) {}

// The head is laid out in full here, so Length can measure it and Source can copy it as it is. A
// null FileName leaves the parameter out, while an empty one is written as filename="". Type is
// not escaped as the names are, so one with a line-breaking byte is refused and no part is added.
bool TMultipartForm::AddPart(const std::string& Name, const std::string* FileName,
                             const std::string& Type, TPart Part) {
  if (HasLineBreakingByte(Type)) return false;
  Part.Head = "--" + FBoundary + "\r\nContent-Disposition: form-data; name=" + Quoted(Name);
  if (FileName != nullptr) Part.Head += "; filename=" + Quoted(*FileName);
  Part.Head += "\r\n";
  if (!Type.empty()) Part.Head += "Content-Type: " + Type + "\r\n";
  Part.Head += "\r\n";
  FParts.push_back(std::move(Part));
  return true;
}

bool TMultipartForm::AddField(const std::string& Name, const std::string& Value,
                              const std::string& Type) {
  TPart Part;
  Part.Data = Value;
  Part.Size = static_cast<int64_t>(Value.size());
  return AddPart(Name, nullptr, Type, std::move(Part));
}

bool TMultipartForm::AddFile(const std::string& Name, const std::string& Path,
                             const std::string& FileName, const std::string& Type) {
  std::error_code Error;
  const auto Size = std::filesystem::file_size(Path, Error);
  // Opening the file now reports an unreadable one to the caller here, not in the middle of a
  // body. The content itself is read when the body is sent; just the size is fixed now.
  if (Error || !std::ifstream(Path, std::ios::binary)) return false;
  TPart Part;
  Part.Path = Path;
  Part.Size = static_cast<int64_t>(Size);
  const std::string Shown = FileName.empty() ? LastComponent(Path) : FileName;
  return AddPart(Name, &Shown, Type.empty() ? "application/octet-stream" : Type, std::move(Part));
}

bool TMultipartForm::AddFileData(const std::string& Name, const std::string& FileName,
                                 const std::string& Data, const std::string& Type) {
  // Path stays empty, which is how the source tells a part held in memory from one read from a
  // file.
  TPart Part;
  Part.Data = Data;
  Part.Size = static_cast<int64_t>(Data.size());
  return AddPart(Name, &FileName, Type.empty() ? "application/octet-stream" : Type,
                 std::move(Part));
}

std::string TMultipartForm::ContentType() const { return "multipart/form-data; boundary=" + FBoundary; }

std::string TMultipartForm::Closing() const { return "--" + FBoundary + "--\r\n"; }

// This has to match what Source produces byte for byte; the 2 is the line end after each part's
// content. With boundary "X" and no parts it is 7, the size of "--X--\r\n".
int64_t TMultipartForm::Length() const {
  int64_t Total = static_cast<int64_t>(Closing().size());
  for (const TPart& Part : FParts) Total += static_cast<int64_t>(Part.Head.size()) + Part.Size + 2;
  return Total;
}

THTTPClient::TBodySource TMultipartForm::Source() const {
  // The parts go with the source, so the form itself need not outlive it.
  auto Parts = std::make_shared<const std::vector<TPart>>(FParts);
  // Copies of the returned function share this reader and so one position in the body. Reading
  // from the start again takes a new call of Source.
  auto Reader = std::make_shared<TFormReader>();
  const std::string End = Closing();
  return [Parts, Reader, End](char* Buffer, size_t Size) -> int64_t {
    using TStage = TFormReader::TStage;
    size_t Filled = 0;
    // Copies what is left of Text from the reader's offset.
    const auto Take = [&](const std::string& Text) {
      // Take returns true once the whole text is out and false when the buffer filled first. A
      // head of 25 bytes read through a buffer of 10 goes out as 10, 10 and 5.
      const size_t N = std::min(Size - Filled, Text.size() - static_cast<size_t>(Reader->Offset));
      std::copy_n(Text.data() + Reader->Offset, N, Buffer + Filled);
      Filled += N;
      Reader->Offset += static_cast<int64_t>(N);
      return static_cast<size_t>(Reader->Offset) == Text.size();
    };
    while (Filled < Size) {
      if (Reader->Part == Parts->size()) {
        // Offset is 0 on arrival, from the last line end or from the start if there are no parts.
        // Once the closing line is out, further calls copy nothing and return 0, the end of the
        // body.
        Take(End);
        break;
      }
      const TPart& Part = (*Parts)[Reader->Part];
      if (Reader->Stage == TStage::Head) {
        if (!Take(Part.Head)) break;
        Reader->Stage = TStage::Content;
        Reader->Offset = 0;
        // A file is opened when its turn comes and closed after its content, so a form with many
        // files holds one open at a time.
        if (!Part.Path.empty()) Reader->File = std::ifstream(Part.Path, std::ios::binary);
      } else if (Reader->Stage == TStage::Content) {
        if (Part.Path.empty()) {
          if (!Take(Part.Data)) break;
        } else {
          // Reading stops at the size recorded by AddFile, so a file that has grown since still
          // fits the announced length.
          const auto Want = static_cast<std::streamsize>(
              std::min<int64_t>(static_cast<int64_t>(Size - Filled), Part.Size - Reader->Offset));
          Reader->File.read(Buffer + Filled, Want);
          const std::streamsize Got = Reader->File.gcount();
          Filled += static_cast<size_t>(Got);
          Reader->Offset += Got;
          // A file that shrank since it was added ends the body short,
          // which the client reports.
          if (Got < Want) return static_cast<int64_t>(Filled);
          if (Reader->Offset < Part.Size) break;
          Reader->File.close();
        }
        Reader->Stage = TStage::LineEnd;
        Reader->Offset = 0;
      } else {
        // With one byte of room the '\r' goes out now and the '\n' on the next call, because
        // Offset remembers the split.
        if (!Take("\r\n")) break;
        ++Reader->Part;
        Reader->Stage = TStage::Head;
        Reader->Offset = 0;
      }
    }
    return static_cast<int64_t>(Filled);
  };
}

void TMultipartForm::AttachTo(THTTPClient& Http) const {
  // The source holds its own copy of the parts: parts added after this do not reach it. Each call
  // attaches a fresh reader, so a form can be attached again for another request.
  Http.SetBodySource(Source(), Length());
  Http.SetMimeType(ContentType());
}

}  // namespace pxnet
