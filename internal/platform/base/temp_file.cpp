#include "internal/platform/base/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vorn {

Error TempFile::SystemError(const char* what) const {
  return Error(prefix_ + ": " + what + ": " + std::strerror(errno));
}

Result<std::shared_ptr<TempFile>> TempFile::Write(std::string_view prefix, std::string_view data) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  std::string pattern = (dir / (std::string(prefix) + "-XXXXXX")).string();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) {
    return Fail(Error(std::string(prefix) + ": write temporary file: " + std::strerror(errno)));
  }
  std::shared_ptr<TempFile> file(
      new TempFile(std::string(prefix), pattern, static_cast<std::int64_t>(data.size())));
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      Error e = file->SystemError("write temporary file");
      ::close(fd);
      return Fail(e);  // `file` goes and removes what was written
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  if (::close(fd) != 0) return Fail(file->SystemError("write temporary file"));
  return file;
}

TempFile::~TempFile() { ::unlink(path_.c_str()); }

Result<std::string> TempFile::Read() const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(SystemError("open temporary file"));
  std::string out;
  out.resize(static_cast<size_t>(size_));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Error e = n < 0 ? SystemError("read temporary file")
                      : Error(prefix_ + ": temporary file cut short");
      ::close(fd);
      return Fail(e);
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  return out;
}

}  // namespace vorn
