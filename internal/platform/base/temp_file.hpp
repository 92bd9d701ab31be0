// A temporary file that holds a copy of some bytes outside memory: created with mode 0600 in the
// system's temporary folder and removed when the last holder lets it go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "internal/platform/base/error.hpp"

namespace vorn {

class TempFile {
 public:
  // A new file "<prefix>-XXXXXX" that holds `data`; fails with "<prefix>: write temporary file:
  // <reason>" (nothing is left behind then).
  static Result<std::shared_ptr<TempFile>> Write(std::string_view prefix, std::string_view data);

  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& Path() const { return path_; }
  std::int64_t Size() const { return size_; }
  // The whole content; fails with "<prefix>: read temporary file: <reason>" or "<prefix>:
  // temporary file cut short".
  Result<std::string> Read() const;

 private:
  TempFile(std::string prefix, std::string path, std::int64_t size)
      : prefix_(std::move(prefix)), path_(std::move(path)), size_(size) {}
  Error SystemError(const char* what) const;

  std::string prefix_;
  std::string path_;
  std::int64_t size_;
};

}  // namespace vorn
