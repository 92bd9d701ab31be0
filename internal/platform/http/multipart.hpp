// Multipart bodies (multipart/form-data, multipart/mixed) of requests: the parts one after another,
// or a whole form of values and files.
//
// The request body is already in memory when a handler runs, so a part's content is a view into
// it: a reader, its parts and their views live no longer than the request. A form copies what it
// keeps; files beyond its memory budget go to temporary files that are removed when the last copy
// of their FileHeader goes (and by Form::RemoveAll).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/platform/base/error.hpp"
#include "internal/platform/base/temp_file.hpp"
#include "internal/platform/http/http.hpp"

namespace vorn::http {

inline const Error kErrNotMultipart =
    Error::Sentinel("request Content-Type isn't multipart/form-data");
inline const Error kErrMissingBoundary =
    Error::Sentinel("no multipart boundary param in Content-Type");
// A limit of MultipartLimits or of a form's memory was passed.
inline const Error kErrMessageTooLarge = Error::Sentinel("multipart: message too large");

struct MultipartLimits {
  size_t max_parts = 1000;             // parts of one body
  size_t max_header_bytes = 64 << 10;  // the header block of one part
  size_t max_headers = 10000;          // header lines of all parts together
};

class Part {
 public:
  const Headers& Header() const { return header_; }
  // The "name" of a "form-data" Content-Disposition, else "".
  std::string FormName() const;
  // The base name of the Content-Disposition's "filename" ("" without one): a path that a client
  // sends is cut to its last element, so that it never names a folder here.
  std::string FileName() const;
  // Whether the Content-Disposition names a file at all (a form reads such a part as a file).
  bool HasFileName() const;
  // The part's content, a view into the request body.
  std::string_view Data() const { return data_; }

 private:
  friend class MultipartReader;
  Headers header_;
  std::string_view data_;
};

class FileHeader;

// The values and files of a multipart/form-data body.
class Form {
 public:
  std::map<std::string, std::vector<std::string>> value;
  std::map<std::string, std::vector<FileHeader>> file;

  // Drops the files; their temporary files go once no FileHeader refers to them any more.
  void RemoveAll();
};

class FileHeader {
 public:
  const std::string& FileName() const { return filename_; }
  const Headers& Header() const { return header_; }
  std::int64_t Size() const { return size_; }
  bool InMemory() const { return temp_ == nullptr; }
  // The file's content, read from the temporary file when it is not held in memory.
  Result<std::string> Open() const;

 private:
  friend class MultipartReader;
  std::string filename_;
  Headers header_;
  std::int64_t size_ = 0;
  std::string content_;
  std::shared_ptr<TempFile> temp_;
};

class MultipartReader {
 public:
  // `body` must outlive the reader and its parts.
  MultipartReader(std::string_view body, std::string boundary, MultipartLimits limits = {});

  // The next part; none after the last one. Fails with "multipart: NextPart: EOF" (no boundary
  // line at all), "multipart: NextPart: unexpected EOF" (a part or its header that does not end),
  // "multipart: expecting a new Part; got line %q", "malformed MIME header line: %s" or
  // kErrMessageTooLarge. A failure is final.
  Result<std::optional<Part>> NextPart();

  // Reads the remaining parts into a form. Parts without a form name are skipped. Values are kept
  // in memory up to `max_memory` plus 10 MiB in total (else kErrMessageTooLarge); files are kept
  // in memory while they fit into what is left of `max_memory`, else in temporary files.
  Result<Form> ReadForm(std::int64_t max_memory);

  const std::string& Boundary() const { return boundary_; }

 private:
  // The line at pos_ including its "\n"; empty at the end of the body.
  std::string_view PeekLine() const;
  bool IsBoundaryDelimiterLine(std::string_view line);
  bool IsFinalBoundary(std::string_view line) const;
  Status ReadHeaders(Part& part);
  // The end of the content that begins at `from`: the index of the newline before the next
  // boundary, or npos.
  size_t ContentEnd(size_t from) const;
  Result<std::optional<Part>> Stop(Error e);

  std::string_view body_;
  std::string boundary_;
  MultipartLimits limits_;
  size_t pos_ = 0;
  size_t parts_read_ = 0;
  size_t headers_read_ = 0;
  std::string nl_ = "\r\n";
  std::optional<Error> failed_;
  bool done_ = false;
};

// The request's multipart reader: the Content-Type must be multipart/form-data or
// multipart/mixed (letter case aside) with a "boundary" parameter; else kErrNotMultipart or
// kErrMissingBoundary.
Result<std::shared_ptr<MultipartReader>> RequestMultipartReader(const Context& ctx,
                                                                MultipartLimits limits = {});

}  // namespace vorn::http
