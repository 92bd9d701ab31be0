#include "internal/common/websocket/stomp_frame.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "internal/platform/base/utf8.hpp"

namespace vorn::websocket {

const Error kErrFrameTooLarge = Error::Sentinel("stomp: frame too large");

namespace {

constexpr std::array<std::string_view, 15> kCommands = {
    "CONNECT", "STOMP",  "CONNECTED", "SEND",       "SUBSCRIBE", "UNSUBSCRIBE", "ACK",  "NACK",
    "BEGIN",   "COMMIT", "ABORT",     "DISCONNECT", "MESSAGE",   "RECEIPT",     "ERROR"};

// CONNECT and CONNECTED frames carry their headers unescaped, as STOMP 1.0 wrote them.
bool KeepsRawHeaders(std::string_view command) {
  return command == "CONNECT" || command == "STOMP" || command == "CONNECTED";
}

// Undoes the 1.2 escapes; an undefined escape is kept as it stands.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\' && i + 1 < s.size()) {
      char n = s[i + 1];
      char r = n == 'r' ? '\r' : n == 'n' ? '\n' : n == 'c' ? ':' : n == '\\' ? '\\' : 0;
      if (r != 0) {
        out.push_back(r);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

void AppendHeaderText(std::string& out, std::string_view s, bool escape) {
  const std::string_view special = escape ? std::string_view("\\\r\n:") : std::string_view("\r\n");
  while (!s.empty()) {
    size_t i = s.find_first_of(special);
    out.append(s.substr(0, i));
    if (i == std::string_view::npos) return;
    switch (s[i]) {
      case '\\': out += "\\\\"; break;
      case ':': out += "\\c"; break;
      case '\r': out += escape ? "\\r" : " "; break;
      default: out += escape ? "\\n" : " "; break;
    }
    s.remove_prefix(i + 1);
  }
}

}  // namespace

std::string Frame::Header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (k == name) return v;
  }
  return {};
}

bool Frame::HasHeader(std::string_view name) const {
  for (const auto& h : headers) {
    if (h.first == name) return true;
  }
  return false;
}

bool IsStompCommand(std::string_view command) {
  for (auto c : kCommands) {
    if (c == command) return true;
  }
  return false;
}

void FrameReader::Compact() {
  if (pos_ == 0) return;
  buf_.erase(0, pos_);
  scan_ = scan_ >= pos_ ? scan_ - pos_ : 0;
  body_start_ = body_start_ >= pos_ ? body_start_ - pos_ : 0;
  pos_ = 0;
}

Result<std::optional<Frame>> FrameReader::Next() {
  const std::string_view b(buf_);
  if (!head_) {
    // End-of-lines between frames are heart-beats.
    while (pos_ < b.size()) {
      if (b[pos_] == '\n') {
        ++pos_;
      } else if (b[pos_] == '\r' && pos_ + 1 < b.size() && b[pos_ + 1] == '\n') {
        pos_ += 2;
      } else {
        break;
      }
    }
    if (pos_ >= b.size() || (b[pos_] == '\r' && pos_ + 1 == b.size())) {
      Compact();
      return std::nullopt;
    }
    // The head ends at the first empty line.
    size_t i = scan_ > pos_ ? scan_ : pos_;
    size_t head_end = std::string_view::npos;  // index of the first byte after the head
    size_t content_end = 0;                    // end of the last header line
    while ((i = b.find('\n', i)) != std::string_view::npos) {
      if (i + 1 >= b.size()) break;
      if (b[i + 1] == '\n') {
        content_end = i;
        head_end = i + 2;
        break;
      }
      if (b[i + 1] == '\r') {
        if (i + 2 >= b.size()) break;
        if (b[i + 2] == '\n') {
          content_end = i;
          head_end = i + 3;
          break;
        }
      }
      ++i;
    }
    if (head_end == std::string_view::npos) {
      if (b.size() - pos_ > limits_.head) return Fail(Error::WrapWith(kErrFrameTooLarge, "stomp: frame header too large"));
      scan_ = i == std::string_view::npos ? b.size() : i;
      Compact();
      return std::nullopt;
    }
    if (head_end - pos_ > limits_.head) return Fail(Error::WrapWith(kErrFrameTooLarge, "stomp: frame header too large"));

    Frame f;
    std::string_view head = b.substr(pos_, content_end - pos_);
    bool first = true;
    bool raw = false;
    while (true) {
      size_t nl = head.find('\n');
      std::string_view line = head.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (first) {
        if (!IsStompCommand(line)) return Failf("stomp: unknown command {}", Quote(line));
        f.command = std::string(line);
        raw = KeepsRawHeaders(line);
        first = false;
      } else {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) return Fail("stomp: header line without ':'");
        if (colon == 0) return Fail("stomp: header with an empty name");
        std::string_view name = line.substr(0, colon);
        std::string_view value = line.substr(colon + 1);
        f.headers.emplace_back(raw ? std::string(name) : Unescape(name),
                               raw ? std::string(value) : Unescape(value));
      }
      if (nl == std::string_view::npos) break;
      head.remove_prefix(nl + 1);
    }
    content_length_.reset();
    for (const auto& [k, v] : f.headers) {
      if (k != "content-length") continue;
      uint64_t n = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (v.empty() || ec != std::errc() || p != v.data() + v.size() || n > 0xFFFFFFFFull) {
        return Failf("stomp: invalid content-length {}", Quote(v));
      }
      if (n > limits_.body) return Fail(Error::WrapWith(kErrFrameTooLarge, "stomp: frame body too large"));
      content_length_ = static_cast<size_t>(n);
      break;
    }
    head_ = std::move(f);
    body_start_ = head_end;
    scan_ = head_end;
  }

  size_t end;  // index of the NUL that ends the body
  if (content_length_) {
    end = body_start_ + *content_length_;
    if (end >= b.size()) {
      Compact();
      return std::nullopt;
    }
    if (b[end] != '\0') return Fail("stomp: frame body not followed by NUL");
  } else {
    end = b.find('\0', scan_);
    if (end == std::string_view::npos) {
      if (b.size() - body_start_ > limits_.body) return Fail(Error::WrapWith(kErrFrameTooLarge, "stomp: frame body too large"));
      scan_ = b.size();
      Compact();
      return std::nullopt;
    }
    // The same limit when the whole body arrived at once.
    if (end - body_start_ > limits_.body) return Fail(Error::WrapWith(kErrFrameTooLarge, "stomp: frame body too large"));
  }
  Frame out = std::move(*head_);
  head_.reset();
  out.body.assign(b.substr(body_start_, end - body_start_));
  pos_ = end + 1;
  scan_ = pos_;
  return std::optional<Frame>(std::move(out));
}

namespace {

template <class Headers>
size_t HeadersSize(const Headers& headers) {
  size_t n = 0;
  for (const auto& [k, v] : headers) n += k.size() + v.size() + 2;
  return n;
}

template <class Headers>
void AppendHeaders(std::string& out, const Headers& headers, bool escape) {
  for (const auto& [k, v] : headers) {
    AppendHeaderText(out, k, escape);
    out.push_back(':');
    AppendHeaderText(out, v, escape);
    out.push_back('\n');
  }
}

// The command line and the headers; CONNECTED keeps its headers unescaped.
template <class Headers>
std::string EncodeHead(std::string_view command, const Headers& headers, size_t rest, bool escape) {
  std::string out;
  size_t n = command.size() + 1 + HeadersSize(headers) + rest;
  out.reserve(n + n / 16);
  out.append(command);
  out.push_back('\n');
  AppendHeaders(out, headers, escape && command != "CONNECTED");
  return out;
}

}  // namespace

std::string EncodeFrame(std::string_view command,
                        const std::vector<std::pair<std::string, std::string>>& headers,
                        std::string_view body, bool escape) {
  std::string out = EncodeHead(command, headers, body.size() + 2, escape);
  out.push_back('\n');
  out.append(body);
  out.push_back('\0');
  return out;
}

std::string EncodeFrameEnd(const std::map<std::string, std::string>& headers, std::string_view body,
                           bool escape) {
  std::string out;
  size_t n = HeadersSize(headers) + body.size() + 2;
  out.reserve(n + n / 16);
  AppendHeaders(out, headers, escape);
  out.push_back('\n');
  out.append(body);
  out.push_back('\0');
  return out;
}

std::string EncodeFrameWithEnd(std::string_view command,
                               std::span<const std::pair<std::string_view, std::string_view>> headers,
                               std::string_view end, bool escape) {
  std::string out = EncodeHead(command, headers, end.size(), escape);
  out.append(end);
  return out;
}

bool IsValidUtf8(std::string_view s) { return utf8::Valid(s); }

std::vector<std::pair<size_t, size_t>> SplitForMessages(std::string_view data, size_t max,
                                                        bool utf8) {
  std::vector<std::pair<size_t, size_t>> out;
  if (max == 0) max = 1;
  const bool text = utf8;
  size_t off = 0;
  while (off < data.size()) {
    std::string_view rest = data.substr(off);
    size_t n = text ? utf8::SafeCut(rest, max) : std::min(rest.size(), max);
    if (n == 0) n = std::min(rest.size(), max);
    out.emplace_back(off, n);
    off += n;
  }
  if (out.empty()) out.emplace_back(0, 0);
  return out;
}

}  // namespace vorn::websocket
