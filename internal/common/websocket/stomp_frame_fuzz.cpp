// STOMP frames come from any page that opens the WebSocket. However the bytes are cut into
// messages, the reader gives the same frames (and the same refusal); a frame it gives writes back
// to bytes that read as the same frame; message pieces cover the data and keep UTF-8 whole.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.hpp"
#include "internal/common/websocket/stomp_frame.hpp"

namespace {

using vorn::websocket::Frame;
using vorn::websocket::FrameReader;

// Small limits, so that the limit checks are reached with small inputs.
constexpr FrameReader::Limits kLimits{96, 160};

struct Outcome {
  std::vector<Frame> frames;
  bool failed = false;
};

void Drain(FrameReader& r, Outcome& o) {
  while (!o.failed) {
    auto f = r.Next();
    if (!f) {
      o.failed = true;
      return;
    }
    if (!*f) return;
    o.frames.push_back(std::move(**f));
  }
}

bool Same(const Frame& a, const Frame& b) {
  return a.command == b.command && a.headers == b.headers && a.body == b.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t cut = data[0];
  std::string_view stream = vorn::fuzz::Text(data + 1, size - 1);

  Outcome whole;
  FrameReader a(kLimits);
  a.Feed(stream);
  Drain(a, whole);

  Outcome pieces;
  FrameReader b(kLimits);
  size_t off = 0;
  for (size_t k = 0; off < stream.size() && !pieces.failed; ++k) {
    size_t n = 1 + ((cut >> (k % 8)) & 7) * (k % 3 + 1);
    n = std::min(n, stream.size() - off);
    b.Feed(stream.substr(off, n));
    off += n;
    Drain(b, pieces);
  }

  // The frames up to the first refusal are the same; a refusal is the same wherever it comes.
  FUZZ_CHECK(whole.failed == pieces.failed);
  FUZZ_CHECK(whole.frames.size() == pieces.frames.size());
  for (size_t i = 0; i < whole.frames.size(); ++i) FUZZ_CHECK(Same(whole.frames[i], pieces.frames[i]));

  for (const Frame& f : whole.frames) {
    // CONNECT and CONNECTED carry their headers unescaped; a 1.2 frame with a body holding a NUL
    // needs its content-length, which the reader keeps among the headers.
    if (f.command == "CONNECT" || f.command == "STOMP" || f.command == "CONNECTED") continue;
    FrameReader again({1 << 16, 1 << 20});
    again.Feed(vorn::websocket::EncodeFrame(f.command, f.headers, f.body, true));
    auto back = again.Next();
    FUZZ_CHECK(back && *back);
    FUZZ_CHECK(Same(**back, f));
  }

  for (bool utf8 : {false, true}) {
    if (utf8 && !vorn::websocket::IsValidUtf8(stream)) continue;
    size_t max = 4 + cut % 32;
    size_t next = 0;
    for (const auto& [o, n] : vorn::websocket::SplitForMessages(stream, max, utf8)) {
      FUZZ_CHECK(o == next);
      FUZZ_CHECK(n <= max);
      if (utf8) FUZZ_CHECK(vorn::websocket::IsValidUtf8(stream.substr(o, n)));
      next = o + n;
    }
    FUZZ_CHECK(next == stream.size());
  }
  return 0;
}
