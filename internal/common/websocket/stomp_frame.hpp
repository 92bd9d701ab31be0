// STOMP frames (versions 1.0 to 1.2, read in the 1.2 format): an incremental reader over the bytes
// of WebSocket messages and the frame writer.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/base/error.hpp"

namespace vorn::websocket {

struct Frame {
  std::string command;
  std::vector<std::pair<std::string, std::string>> headers;  // in order; a name may repeat
  std::string body;

  // The value of the first header named exactly `name`, or "".
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// What FrameReader::Next's size refusals wrap (the header lines or the body over its limit).
extern const Error kErrFrameTooLarge;

// True for the fifteen commands of STOMP, compared exactly.
bool IsStompCommand(std::string_view command);

// Reads frames from a byte stream that arrives in pieces: one piece may carry several frames and
// one frame may span several pieces. End-of-lines between frames (heart-beats) yield no frame.
class FrameReader {
 public:
  struct Limits {
    size_t head = 64 * 1024;   // command and header lines of one frame
    size_t body = 1024 * 1024; // one frame's body
  };
  FrameReader() = default;
  explicit FrameReader(Limits limits) : limits_(limits) {}

  void Feed(std::string_view bytes) { buf_.append(bytes.data(), bytes.size()); }
  // The next complete frame, nothing while more bytes are needed, or an error for bytes that are
  // no frame (the stream cannot go on after it).
  Result<std::optional<Frame>> Next();
  // Bytes fed and not yet consumed.
  size_t Buffered() const { return buf_.size() - pos_; }

 private:
  void Compact();

  Limits limits_;
  std::string buf_;
  size_t pos_ = 0;   // start of the frame being read
  size_t scan_ = 0;  // how far the search for the head's end or the NUL has got
  // Set once the head of the current frame has been read.
  std::optional<Frame> head_;
  size_t body_start_ = 0;
  std::optional<size_t> content_length_;
};

// The frame's bytes: command, headers, blank line, body, NUL. With `escape` header names and values
// are escaped as STOMP 1.2 writes them (backslash, carriage return, line feed, colon); without it,
// line breaks in them become blanks (STOMP 1.0 cannot carry them).
std::string EncodeFrame(std::string_view command,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body, bool escape);

// A frame sent to many receivers in two parts: its end (`headers`, the blank line, `body` and the
// NUL) encoded once, and each receiver's frame its command and own leading headers followed by
// that end. Both parts take `escape` as EncodeFrame does; the end must be encoded with the same.
std::string EncodeFrameEnd(const std::map<std::string, std::string>& headers, std::string_view body,
                           bool escape);
std::string EncodeFrameWithEnd(std::string_view command,
                               std::span<const std::pair<std::string_view, std::string_view>> headers,
                               std::string_view end, bool escape);

// Cuts `data` into pieces of at most `max` bytes; with `utf8` (the data is valid UTF-8) never inside
// a UTF-8 sequence, so that each piece is valid text. Gives the pieces as (offset, length).
std::vector<std::pair<size_t, size_t>> SplitForMessages(std::string_view data, size_t max,
                                                        bool utf8);
bool IsValidUtf8(std::string_view s);

}  // namespace vorn::websocket
