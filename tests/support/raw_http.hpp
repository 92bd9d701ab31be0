// Test support: a raw HTTP/1.1 client connection over loopback that sends whatever bytes a test
// gives (malformed requests, pipelined requests, a byte at a time) and reads answers with limits.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/process.hpp"

namespace vorn::testing {

class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool Connected() const { return fd_ >= 0; }
  // Sends all of `bytes`; false when the peer closed or reset the connection first.
  bool Send(std::string_view bytes);
  // No more bytes from this side (the peer reads the end of the stream).
  void ShutdownWrite();
  // The next whole answer (its body by Content-Length), or nothing when the connection ended or
  // `limit` passed first.
  std::optional<HttpAnswer> ReadAnswer(std::chrono::milliseconds limit);
  // True when the peer ends the connection within `limit`; bytes that come before are dropped.
  bool WaitClosed(std::chrono::milliseconds limit);

 private:
  // Reads what is there within `limit`; false when the connection ended.
  bool Fill(std::chrono::steady_clock::time_point deadline);

  int fd_ = -1;
  bool ended_ = false;
  std::string buf_;
};

// A status line's code, or 0.
int StatusOf(std::string_view answer_head);

// True when `s` is valid UTF-8.
bool IsValidUtf8(std::string_view s);

}  // namespace vorn::testing
