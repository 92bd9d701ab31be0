// An answer's body as a client collects it from a server: bytes are kept only while the body
// stays within the answer bound, so a server that sends without end, or far more than it should,
// costs at most that bound. The HTTP client keeps its answers' bodies through this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::limits {

// The body's buffer doubles up to this size; past it the buffer is made the size of the bound at
// once (only the pages written take memory), so a long body is never copied into a buffer twice
// its size.
inline constexpr std::size_t kDoublingEnds = std::size_t{4} << 20;

// Appends `data` to `body` when the body stays within `cap` bytes, and returns true; otherwise
// appends nothing and returns false (the transfer is to stop there). The body never holds more
// than `cap` bytes of memory, and while it grows at most `cap` and `kDoublingEnds` at once.
inline bool AppendWithin(std::string& body, std::string_view data,
                         std::size_t cap = kMaxAnswerBytes) {
  if (body.size() > cap || data.size() > cap - body.size()) return false;
  const std::size_t need = body.size() + data.size();
  if (need > body.capacity()) {
    std::size_t want = need > kDoublingEnds
                           ? cap
                           : std::min({cap, kDoublingEnds, std::max(need, 2 * body.capacity())});
    std::string grown;  // a new string takes what it is asked for (a grown one may take double)
    grown.reserve(want);
    grown.append(body);
    body.swap(grown);
  }
  body.append(data);
  return true;
}

// The error of a body that passed the bound: "answer larger than N bytes".
inline Error AnswerTooLarge(std::size_t cap = kMaxAnswerBytes) {
  return Error(fmt::format("answer larger than {} bytes", cap));
}

}  // namespace vorn::limits
