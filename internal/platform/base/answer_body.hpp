// An answer's body as a client collects it from a server: bytes are kept only while the body
// stays within the answer bound, so a server that sends without end, or far more than it should,
// costs at most that bound. The transports' write callbacks all keep their bodies through this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "internal/platform/base/answer_limits.hpp"
#include "internal/platform/base/error.hpp"

namespace vorn::limits {

// Appends `data` to `body` when the body stays within `cap` bytes, and returns true; otherwise
// appends nothing and returns false (the transfer is to stop there). The body's buffer grows by
// doubling but never past `cap`, so the body never holds more than `cap` bytes of memory.
inline bool AppendWithin(std::string& body, std::string_view data,
                         std::size_t cap = kMaxAnswerBytes) {
  if (data.size() > cap || body.size() > cap - data.size()) return false;
  std::size_t need = body.size() + data.size();
  if (need > body.capacity()) body.reserve(std::min(cap, std::max(need, 2 * body.capacity())));
  body.append(data);
  return true;
}

// The error of a body that passed the bound: "answer larger than N bytes".
inline Error AnswerTooLarge(std::size_t cap = kMaxAnswerBytes) {
  return Error(fmt::format("answer larger than {} bytes", cap));
}

}  // namespace vorn::limits
